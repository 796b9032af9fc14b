#ifndef TABFUNC_PLATFORM_INTERRUPT_H_
#define TABFUNC_PLATFORM_INTERRUPT_H_

/// Ctrl-C, the requests to end and the clock as the menu's long work sees
/// them: the system's in the program, scripted ones in tests.
class work_signals {
 public:
  virtual ~work_signals() = default;

  /// Until stop_listening, Ctrl-C, SIGTERM and SIGHUP are noted instead of
  /// ending the program; an earlier note is forgotten.
  virtual void start_listening() = 0;
  /// Those signals end the program again.
  virtual void stop_listening() = 0;
  /// Whether any of them came since start_listening.
  virtual bool interrupted() = 0;
  /// The signal number of a SIGTERM or SIGHUP noted since start_listening,
  /// which asks the program to end once the work is undone; 0 when none
  /// came (Ctrl-C abandons only the work).
  virtual int ending_signal() { return 0; }
  /// Seconds on a clock that never goes back.
  virtual double seconds() = 0;
};

/// SIGINT, SIGTERM, SIGHUP and the steady clock. Listening installs a
/// handler that only sets a flag, without restarting the call it
/// interrupts, so a blocked read returns; stopping restores the
/// disposition found at start. A signal that was ignored at start stays
/// ignored. Off POSIX only SIGINT is listened to.
work_signals& system_signals();

/// No Ctrl-C ever, and the steady clock.
work_signals& quiet_signals();

/// Ignores the signals by which a write would end the program (SIGPIPE for
/// a pipe whose reader went away, SIGXFSZ past a file-size limit), so that
/// the write fails with its errno like any other. Nothing off POSIX.
void ignore_write_signals();

#endif  // TABFUNC_PLATFORM_INTERRUPT_H_
