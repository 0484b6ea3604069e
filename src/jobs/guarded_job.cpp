#include "jobs/guarded_job.h"

#include "util/status_board.h"

namespace orvik {

namespace {

// The counter goes back to 0 however the run ends, a thrown failure included: a run that
// died must not leave its job reporting busy until the escalation.
class LeaveOnExit {
 public:
  LeaveOnExit(JobGuard& guard, const RunToken& token) : guard_(guard), token_(token) {}
  ~LeaveOnExit() { guard_.Leave(token_); }
  LeaveOnExit(const LeaveOnExit&) = delete;
  LeaveOnExit& operator=(const LeaveOnExit&) = delete;

 private:
  JobGuard& guard_;
  const RunToken& token_;
};

}  // namespace

void GuardedJob::Tick() {
  const JobGuard::Tick tick = guard_.Enter();
  if (tick.kind == JobGuard::Tick::Kind::Busy) {
    SkipCurrentRun();
    actions_.busy(tick.count);
    return;
  }
  LeaveOnExit leave(guard_, tick.token);
  if (tick.kind == JobGuard::Tick::Kind::Escalate && actions_.escalate) actions_.escalate(tick.count);
  // The calls the run makes on this thread are its own: an escalation cancels them.
  RunScope scope(tick.token.Calls());
  actions_.run(tick.token);
}

}  // namespace orvik
