#ifndef TABFUNC_THREADS_WORK_MONITOR_H_
#define TABFUNC_THREADS_WORK_MONITOR_H_

/// Told how far a long operation has come: fraction_done runs from 0 to 1,
/// or is negative when the total is unknown. Returning false asks the
/// operation to stop; it then fails with the reason "interrupted". Asked on
/// the thread that started the work, never on a worker.
class work_monitor {
 public:
  virtual bool keep_going(double fraction_done) = 0;

 protected:
  ~work_monitor() = default;
};

#endif  // TABFUNC_THREADS_WORK_MONITOR_H_
