// The Windows side of the system signals, which has signal() only: the
// POSIX side, with sigaction, is tested in platform/posix/interrupt_test.cpp.

#include "platform/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using handler = void (*)(int);

TEST(SystemSignals, NotesEveryCtrlCWhileListeningAndThenRestoresTheDefault) {
  const handler saved = std::signal(SIGINT, SIG_DFL);
  work_signals& signals = system_signals();
  signals.start_listening();
  EXPECT_FALSE(signals.interrupted());
  std::raise(SIGINT);
  EXPECT_TRUE(signals.interrupted());
  // The C runtime puts the default back before it calls a handler: a
  // second Ctrl-C in the same stretch would end the program.
  std::raise(SIGINT);
  EXPECT_TRUE(signals.interrupted());
  signals.stop_listening();
  // The next stretch of work starts without the old Ctrl-C.
  signals.start_listening();
  EXPECT_FALSE(signals.interrupted());
  signals.stop_listening();
  EXPECT_EQ(std::signal(SIGINT, saved), SIG_DFL);
}

TEST(SystemSignals, LeavesAnIgnoredCtrlCIgnored) {
  const handler saved = std::signal(SIGINT, SIG_IGN);
  work_signals& signals = system_signals();
  signals.start_listening();
  std::raise(SIGINT);
  EXPECT_FALSE(signals.interrupted());
  signals.stop_listening();
  EXPECT_EQ(std::signal(SIGINT, saved), SIG_IGN);
}

}  // namespace
