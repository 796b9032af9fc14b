#ifndef TABFUNC_MAIN_INTERRUPT_H_
#define TABFUNC_MAIN_INTERRUPT_H_

/// Ctrl-C and the clock as the menu's long work sees them: the system's in
/// the program, scripted ones in tests.
class work_signals {
 public:
  virtual ~work_signals() = default;

  /// Until stop_listening, Ctrl-C is noted instead of ending the program;
  /// an earlier note is forgotten.
  virtual void start_listening() = 0;
  /// Ctrl-C ends the program again.
  virtual void stop_listening() = 0;
  /// Whether Ctrl-C came since start_listening.
  virtual bool interrupted() = 0;
  /// Seconds on a clock that never goes back.
  virtual double seconds() = 0;
};

/// SIGINT and the steady clock. Listening installs a handler that only sets
/// a flag, without restarting the call it interrupts, so a blocked read
/// returns; stopping restores the disposition found at start. A SIGINT that
/// was ignored at start stays ignored.
work_signals& system_signals();

/// No Ctrl-C ever, and the steady clock.
work_signals& quiet_signals();

#endif  // TABFUNC_MAIN_INTERRUPT_H_
