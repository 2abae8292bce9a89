#include "platform/effective_user.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace tvx {

namespace {

constexpr uid_t kUnknown = static_cast<uid_t>(-1);
std::atomic<uid_t> known{kUnknown};

void ForgetInChild() {
  known.store(kUnknown, std::memory_order_relaxed);
}

}  // namespace

uid_t EffectiveUser() {
  static const bool forgotOnFork = pthread_atfork(nullptr, nullptr, ForgetInChild) == 0;
  uid_t uid = known.load(std::memory_order_relaxed);
  if (uid != kUnknown) return uid;
  uid = ::geteuid();
  // Without the fork handler a child could keep its parent's answer: ask every time then.
  if (forgotOnFork) known.store(uid, std::memory_order_relaxed);
  return uid;
}

}  // namespace tvx
