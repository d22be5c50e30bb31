// Every signal blocked on the calling thread while it lives, the mask as it
// was afterwards. A helper thread started inside one inherits the full mask,
// so that a break or a child's end always reaches the run's thread (its
// handlers, its wait for an archiver).
#pragma once

#include <signal.h>

namespace korvo {

class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace korvo
