#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>

namespace {

// Sets the SIGINT disposition for one test and puts the old one back.
class SystemSignals : public ::testing::Test {
 protected:
  void SetUp() override { sigaction(SIGINT, nullptr, &saved_); }
  void TearDown() override { sigaction(SIGINT, &saved_, nullptr); }

  static void set_disposition(void (*handler)(int)) {
    struct sigaction plain = {};
    plain.sa_handler = handler;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, nullptr);
  }
  static struct sigaction disposition() {
    struct sigaction now = {};
    sigaction(SIGINT, nullptr, &now);
    return now;
  }

  struct sigaction saved_ = {};
};

TEST_F(SystemSignals, NotesCtrlCWhileListeningAndThenRestoresTheDefault) {
  set_disposition(SIG_DFL);
  work_signals& signals = system_signals();
  signals.start_listening();
  EXPECT_FALSE(signals.interrupted());
  // Without SA_RESTART, a read blocked on a pipe returns on Ctrl-C.
  EXPECT_EQ(disposition().sa_flags & SA_RESTART, 0);
  std::raise(SIGINT);
  EXPECT_TRUE(signals.interrupted());
  signals.stop_listening();
  EXPECT_EQ(disposition().sa_handler, SIG_DFL);
  // The next stretch of work starts without the old Ctrl-C.
  signals.start_listening();
  EXPECT_FALSE(signals.interrupted());
  signals.stop_listening();
  EXPECT_EQ(disposition().sa_handler, SIG_DFL);
}

TEST_F(SystemSignals, LeavesAnIgnoredCtrlCIgnored) {
  set_disposition(SIG_IGN);
  work_signals& signals = system_signals();
  signals.start_listening();
  EXPECT_EQ(disposition().sa_handler, SIG_IGN);
  std::raise(SIGINT);
  EXPECT_FALSE(signals.interrupted());
  signals.stop_listening();
  EXPECT_EQ(disposition().sa_handler, SIG_IGN);
}

// SIGTERM and SIGHUP are noted like Ctrl-C while listening, and also tell
// that the program is asked to end; their defaults come back afterwards.
TEST(SystemSignalsToEnd, AreNotedWhileListeningAndAskToEnd) {
  for (int number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    struct sigaction saved = {};
    sigaction(number, nullptr, &saved);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(number, &plain, nullptr);
    work_signals& signals = system_signals();
    signals.start_listening();
    EXPECT_EQ(signals.ending_signal(), 0);
    std::raise(number);
    EXPECT_TRUE(signals.interrupted());
    EXPECT_EQ(signals.ending_signal(), number);
    signals.stop_listening();
    struct sigaction now = {};
    sigaction(number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // Ctrl-C abandons the work without asking to end.
    signals.start_listening();
    EXPECT_EQ(signals.ending_signal(), 0);
    signals.stop_listening();
    sigaction(number, &saved, nullptr);
  }
}

}  // namespace
