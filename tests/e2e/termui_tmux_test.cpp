// The termui example program inside tmux: what a person sees, and the terminal afterwards.
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

const std::string kDemo = TERMUI_DEMO;

class Tmux : public ::testing::Test {
protected:
    fh::test::TempDir dir;
    // One tmux server per test: a server still shutting down must not take the next session.
    static inline int count = 0;
    std::string socket = "fhtest" + std::to_string(::getpid()) + "_" + std::to_string(++count);

    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket, "-f", "/dev/null"});
        return fh::test::runProcess(args, {}).out;
    }
    // Runs the demo in a fixed-size pane; the pane then reports whether stty settings came back.
    void start() {
        std::string script = dir / "run.sh";
        fh::test::writeFile(script, "stty -g > " + (dir / "before") + "\nLANG=C.UTF-8 " + fh::test::commandFor(kDemo) +
                                        "\necho EXIT=$?\nstty -g > " +
                                        (dir / "after") + "\ncmp -s " + (dir / "before") + " " + (dir / "after") +
                                        " && echo RESTORED\nsleep 30\n");
        tmux({"new-session", "-d", "-x", "90", "-y", "30", "sh " + script});
    }
    std::string screen() { return tmux({"capture-pane", "-p"}); }
    // Polls the screen until the text shows (or five seconds pass).
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 250; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void TearDown() override { tmux({"kill-server"}); }
};

TEST_F(Tmux, DrawsFiltersResizesAndRestoresOnQuit) {
    start();
    ASSERT_TRUE(waitFor("termui demo  90\u00d730")) << screen();
    EXPECT_TRUE(waitFor("\u256d")) << "the rounded border";
    tmux({"send-keys", "/", "rose"});
    ASSERT_TRUE(waitFor("Filter: rose")) << screen();
    EXPECT_TRUE(waitFor("NGC 2244 Rosette"));
    EXPECT_EQ(screen().find("M31 Andromeda"), std::string::npos);
    tmux({"send-keys", "Escape"});
    ASSERT_TRUE(waitFor("M31 Andromeda")) << screen();
    tmux({"resize-window", "-x", "70", "-y", "25"});
    EXPECT_TRUE(waitFor("termui demo  70\u00d725")) << screen();
    tmux({"send-keys", "+", "+"});
    EXPECT_TRUE(waitFor(" 20%")) << screen();
    tmux({"send-keys", "q"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();
    EXPECT_NE(screen().find("bye"), std::string::npos);
}

TEST_F(Tmux, CtrlCRestoresTheTerminal) {
    start();
    ASSERT_TRUE(waitFor("termui demo")) << screen();
    tmux({"send-keys", "C-c"});
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();
}

TEST_F(Tmux, TermSignalRestoresTheTerminal) {
    start();
    ASSERT_TRUE(waitFor("termui demo")) << screen();
    // The pane runs the script's shell; the demo is its only child.
    std::string shell = tmux({"list-panes", "-F", "#{pane_pid}"});
    shell.erase(shell.find_last_not_of("\n") + 1);
    fh::test::runProcess({"/usr/bin/pkill", "-TERM", "-P", shell}, {});  // its one child, emulated or not
    ASSERT_TRUE(waitFor("EXIT=0")) << screen();
    EXPECT_TRUE(waitFor("RESTORED")) << screen();
}

}  // namespace
