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

/// The monitor of one stage of longer work, such as a result's grid before
/// its values: passes the stage's fractions on to `whole` (null allowed) as
/// the part [from, to] of the whole work, an unknown one as it is, and
/// remembers a stop, so that the stage's caller can tell a stopped stage
/// from one that found nothing.
class stage_monitor final : public work_monitor {
 public:
  stage_monitor(work_monitor* whole, double from, double to)
      : whole_(whole), from_(from), to_(to) {}

  bool keep_going(double fraction_done) override {
    if (stopped_) return false;
    if (whole_ == nullptr) return true;
    const double passed = fraction_done < 0
                              ? fraction_done
                              : from_ + (to_ - from_) * fraction_done;
    stopped_ = !whole_->keep_going(passed);
    return !stopped_;
  }

  bool stopped() const { return stopped_; }

 private:
  work_monitor* whole_;
  double from_;
  double to_;
  bool stopped_ = false;
};

#endif  // TABFUNC_THREADS_WORK_MONITOR_H_
