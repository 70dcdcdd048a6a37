/*
 * Tests the terminal toolkit piece by piece: key decoding from raw bytes, column widths, styling
 * under each colour profile, the spinner, text input, list, progress bar and line-diffing
 * renderer, and then the Program runtime on a pseudo-terminal. Widget tests drive each widget only
 * through Update with key or tick messages and read back View or accessors. The colour profile set
 * by one call stays in effect afterwards, so each test that checks exact output sets the profile
 * it needs first. The runtime tests use a scripted model whose Init returns the commands under
 * test and whose Update quits on the first int message.
 */
#include <fcntl.h>
#include <functional>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <pty.h>

#include <gtest/gtest.h>

#include "termui/keys.h"
#include "termui/program.h"
#include "termui/style.h"
#include "termui/text.h"
#include "termui/widgets.h"

namespace termui {
namespace {

// decodeKeys keeps an unfinished sequence in pending, and flushPending turns whatever remains into
// keys, so a trailing lone ESC still comes out as a key.
std::vector<std::string> names(std::string_view bytes) {
    std::string pending;
    std::vector<std::string> out;
    for (auto& k : decodeKeys(bytes, pending)) out.push_back(k.key);
    for (auto& k : flushPending(pending)) out.push_back(k.key);
    return out;
}

// A doubled ESC decodes as esc followed by the complete arrow sequence after it.
TEST(Keys, SequencesToNames) {
    struct Case { std::string bytes; std::vector<std::string> want; };
    for (const auto& c : std::vector<Case>{
             {"a", {"a"}},
             {" ", {" "}},
             {"\r", {"enter"}},
             {"\t", {"tab"}},
             {"\x7f", {"backspace"}},
             {"\x03", {"ctrl+c"}},
             {"\x01\x1a", {"ctrl+a", "ctrl+z"}},
             {"\x1b", {"esc"}},
             {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
             {"\x1bOA\x1bOB", {"up", "down"}},
             {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {"home", "end", "home", "end"}},
             {"\x1b[5~\x1b[6~\x1b[3~\x1b[Z", {"pgup", "pgdown", "delete", "shift+tab"}},
             {"\x1bx", {"alt+x"}},
             {"\xc2\xb5\xe2\x86\x92", {"\xc2\xb5", "\xe2\x86\x92"}},
             {"jk/q", {"j", "k", "/", "q"}},
             {"\x1b\x1b[A", {"esc", "up"}},
         })
        EXPECT_EQ(names(c.bytes), c.want) << c.bytes;
}

TEST(Keys, SplitSequencesAndPaste) {
    std::string pending;
    // The trailing ESC [ cannot be decided yet, so only x is returned and the two bytes wait in
    // pending until the next write completes them as up.
    auto first = decodeKeys("x\x1b[", pending);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(pending, "\x1b[");
    auto rest = decodeKeys("A", pending);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].key, "up");
    // Everything between the bracketed-paste markers, even an embedded arrow sequence, becomes one
    // key with paste set.
    auto paste = decodeKeys("\x1b[200~M31 \x1b[A stays text\x1b[201~", pending);
    ASSERT_EQ(paste.size(), 1u);
    EXPECT_TRUE(paste[0].paste);
    EXPECT_EQ(paste[0].key, "M31 \x1b[A stays text");
}

TEST(Text, WidthsInColumns) {
    EXPECT_EQ(displayWidth("abc"), 3);
    // Each of these eight non-ASCII symbols counts as one column, while the fullwidth sign on the
    // next line counts as two.
    EXPECT_EQ(displayWidth("\u2026\u2713\u28fe\u2192\u00b5\u00d7\u00b7\u256d"), 8);
    EXPECT_EQ(displayWidth("\uff0b"), 2);
    EXPECT_EQ(displayWidth("e\u0301"), 1) << "a combining mark takes no column";
    EXPECT_EQ(displayWidth("\x1b[1;38;5;99mhi\x1b[0m"), 2);
    // Truncation never splits a wide character: the two-column sign would end at column three, so
    // only a fits in two.
    EXPECT_EQ(truncateWidth("a\uff0bb", 2), "a");
    EXPECT_EQ(stripAnsi("\x1b[1mX\x1b[0m"), "X");
}

TEST(Style, ColoursPaddingBordersWidths) {
    setColorProfile(ColorProfile::TrueColor);
    // Under true colour the hex value is sent as three decimal components, 7D 56 F4 becoming 125
    // 86 244, after the bold attribute.
    EXPECT_EQ(Style().Bold().Foreground("#7D56F4").Render("hi"), "\x1b[1;38;2;125;86;244mhi\x1b[0m");
    setColorProfile(ColorProfile::ANSI256);
    // ANSI256 sends a palette index instead, here 196.
    EXPECT_EQ(Style().Foreground("#ff0000").Render("x"), "\x1b[38;5;196mx\x1b[0m");
    setColorProfile(ColorProfile::None);
    EXPECT_EQ(Style().Bold().Foreground("#ff0000").Render("x"), "\x1b[1mx\x1b[0m") << "bold stays without colour";
    EXPECT_EQ(Style().Foreground("#ff0000").Render("x"), "x");
    EXPECT_EQ(Style().Foreground("#ff0000").Background("#0000ff").Render("x"), "\x1b[7mx\x1b[0m")
        << "a background without colour is reverse video, so a cursor row stays visible";
    // Each line is padded on its own: ab becomes four columns, and the one fullwidth character
    // also ends up four columns wide.
    EXPECT_EQ(Style().Padding(0, 1).Render("ab\n\uff0b"), " ab \n \uff0b ");
    EXPECT_EQ(Style().RoundedBorder().Render("\u2713"), "\u256d\u2500\u256e\n\u2502\u2713\u2502\n\u2570\u2500\u256f");
    // Width(4) wraps at four columns and pads the short last line, ef, with two spaces.
    EXPECT_EQ(Style().Width(4).Render("abcdef"), "abcd\nef  ");
    EXPECT_EQ(Style().Inline().Render("a\nb"), "a b");
    EXPECT_EQ(Style().MaxWidth(3).Render("abcdef"), "abc");
    for (const auto& line : splitLines(Style().RoundedBorder().Padding(0, 1).Render("x\n\u2026\u2026\uff0b")))
        EXPECT_EQ(displayWidth(line), 8) << line;
    // Sets ANSI256 back, since the profile chosen here stays in effect for later tests.
    setColorProfile(ColorProfile::ANSI256);
}

TEST(Spinner, FramesAndTicks) {
    Spinner s = Spinner::Dot();
    setColorProfile(ColorProfile::None);
    EXPECT_EQ(s.View(), "\u28fe ");
    // Firing the TickRequest immediately produces the tick message Update expects, without waiting
    // for the real interval.
    Msg tick = std::any_cast<TickRequest>(s.Tick()()).fire(std::chrono::steady_clock::now());
    // Eight updates walk the frame index through 1 to 7 and back to 0: the dot spinner has eight
    // frames and wraps.
    for (int i = 1; i <= 8; ++i) {
        Cmd next = s.Update(tick);
        EXPECT_TRUE(next);
        EXPECT_EQ(s.Frame(), i % 8);
    }
    Spinner other = Spinner::Dot();
    EXPECT_FALSE(other.Update(tick)) << "another spinner's tick";
}

TEST(TextInput, EditingKeysAndLimit) {
    TextInput in;
    in.Prompt = "New name: ";
    in.CharLimit = 5;
    in.Update(KeyMsg{"a", false, true});
    EXPECT_EQ(in.Value(), "") << "no typing without focus";
    in.Focus();
    // After M31, backspace removes 1, left moves before 3, and µ is inserted there, giving Mµ3.
    for (const char* k : {"M", "3", "1"}) in.Update(KeyMsg{k, false, true});
    in.Update(KeyMsg{"backspace"});
    in.Update(KeyMsg{"left"});
    in.Update(KeyMsg{"µ", false, true});
    EXPECT_EQ(in.Value(), "Mµ3");
    in.Update(KeyMsg{"home"});
    in.Update(KeyMsg{"backspace"});
    EXPECT_EQ(in.Value(), "Mµ3") << "deleting past the start does nothing";
    // With three characters present and CharLimit 5, only xy of the pasted four fit, inserted at
    // the cursor's start position.
    in.Update(KeyMsg{"xyzw", true, true});
    EXPECT_EQ(in.Value(), "xyMµ3") << "the limit cuts a paste";
    in.Update(KeyMsg{"end"});
    // The value contains no space, so deleting a word backwards from the end clears all of it.
    in.Update(KeyMsg{"ctrl+w"});
    EXPECT_EQ(in.Value(), "");
    in.SetValue("NGC 7000 long");
    // SetValue is cut to CharLimit too: five characters of the new name.
    EXPECT_EQ(in.Value(), "NGC 7");
    setColorProfile(ColorProfile::None);
    EXPECT_EQ(stripAnsi(in.View()), "New name: NGC 7 ");
}

TEST(List, FuzzyFilterPagingAndSelection) {
    std::vector<ListItem> items;
    for (const char* t : {"Home", "Dark Site", "Backyard Observatory", "Hotel roof", "Mountain hut"})
        items.push_back({t, "desc", t});
    // 40 columns by 12 rows; each item takes three lines, title, description and a blank line.
    List l(items, 40, 12);
    l.Title = "Locations";
    EXPECT_EQ(l.PerPage(), 2) << "12 rows: title, status bar and pager around two 3-line items";
    l.Update(KeyMsg{"down"});
    // down moves to 1, then pgdown jumps one page of two to 3.
    l.Update(KeyMsg{"pgdown"});
    EXPECT_EQ(l.Index(), 3);
    l.Update(KeyMsg{"end"});
    EXPECT_EQ(l.Index(), 4);
    l.Update(KeyMsg{"/", false, true});
    EXPECT_EQ(l.State(), List::FilterState::Filtering);
    l.Update(KeyMsg{"ho", true, true});
    auto visible = l.VisibleItems();
    ASSERT_GE(visible.size(), 2u);
    EXPECT_EQ(visible[0], 0) << "Home: a prefix match scores highest";
    l.Update(KeyMsg{"enter"});
    EXPECT_EQ(l.State(), List::FilterState::Applied);
    l.Update(KeyMsg{"down"});
    // With the filter applied, Index counts within the visible items while GlobalIndex maps back
    // into the full list.
    EXPECT_EQ(l.Index(), 1);
    EXPECT_EQ(l.GlobalIndex(), visible[1]);
    l.Update(KeyMsg{"esc"});
    EXPECT_EQ(l.State(), List::FilterState::Unfiltered);
    EXPECT_EQ(l.VisibleItems().size(), 5u);
    EXPECT_EQ(fuzzyScore("bo", "Backyard Observatory") > 0, true);
    EXPECT_LT(fuzzyScore("zz", "Home"), 0);
    setColorProfile(ColorProfile::None);
    // Home is indented two spaces, the selected Dark Site is marked with a bar, and five items at
    // two per page give pager 1/3.
    std::string view = l.View();
    EXPECT_NE(view.find("Locations\n\n  5 items\n\n  Home\n  desc\n\n\u2502 Dark Site\n\u2502 desc\n\n  1/3"),
              std::string::npos)
        << view;
}

// A value longer than the input's width scrolls so the cursor stays in view.
TEST(TextInput, ScrollsToKeepTheCursorInView) {
    setColorProfile(ColorProfile::None);
    TextInput in;
    in.Prompt = "Folder: ";
    // Width covers the whole line: the eight-column prompt leaves twelve for the value and the
    // cursor.
    in.Width = 20;
    in.SetValue("/mnt/nas/astro/2024/NGC7000/lights");
    in.Focus();
    std::string view = stripAnsi(in.View());
    EXPECT_LE(displayWidth(view), 20) << view;
    // Twelve columns: an ellipsis in place of the head, the last ten characters and the cursor
    // cell.
    EXPECT_EQ(view, "Folder: \u2026000/lights ") << "the end with the cursor after it";
    // A hundred lefts exceed the 34-character value, so the cursor ends at the start and the head
    // comes into view.
    for (int i = 0; i < 100; ++i) in.Update(KeyMsg{"left", false, false});
    view = stripAnsi(in.View());
    EXPECT_TRUE(view.starts_with("Folder: /mnt/nas/as")) << view;
    EXPECT_LE(displayWidth(view), 20) << view;
    in.Width = 0;
    EXPECT_EQ(stripAnsi(in.View()), "Folder: /mnt/nas/astro/2024/NGC7000/lights");
}

TEST(Progress, AnimatesToItsTarget) {
    Progress p("#5A56E0", "#EE6FF8", 10);
    Cmd c = p.SetPercent(0.5);
    int frames = 0;
    // The loop ends when Update gives no further command; 200 frames bounds an animation that
    // never settles.
    while (c && frames < 200) {
        // The frame message carries the bar's id; take it from the command's tick.
        Msg m = c();
        if (auto* tick = std::any_cast<TickRequest>(&m)) m = tick->fire(std::chrono::steady_clock::now());
        c = p.Update(m);
        ++frames;
    }
    // Compared exactly, so the animation must land on the target, not merely near it.
    EXPECT_EQ(p.Shown(), 0.5);
    EXPECT_GT(frames, 3);
    setColorProfile(ColorProfile::None);
    // Half of ten cells is five full blocks and five light ones, then the percentage.
    EXPECT_EQ(p.View(), "\u2588\u2588\u2588\u2588\u2588\u2591\u2591\u2591\u2591\u2591  50%");
}

TEST(Renderer, RepaintsOnlyChangedLines) {
    Renderer r;
    std::string first = r.frame("a\nb\nc", 10, 5);
    EXPECT_NE(first.find("\x1b[1;1Ha"), std::string::npos);
    std::string second = r.frame("a\nB\nc", 10, 5);
    // Only row 2 changed: the cursor moves to its first column, the new text is written,
    // attributes reset and the rest of the line erased.
    EXPECT_EQ(second, "\x1b[2;1HB\x1b[0m\x1b[K");
    std::string shorter = r.frame("a", 10, 5);
    // Rows 2 and 3 of the previous frame are gone, so each is cleared with the same
    // reset-and-erase bytes.
    EXPECT_EQ(shorter, "\x1b[2;1H\x1b[0m\x1b[K\x1b[3;1H\x1b[0m\x1b[K");
    // Width 4 cuts the line to 0123; row 1 differs from the earlier a, so it is repainted.
    EXPECT_EQ(r.frame("0123456789ABC", 4, 5), "\x1b[1;1H0123\x1b[0m\x1b[K");
}

}  // namespace
}  // namespace termui

// The runtime on a terminal nobody types into: what commands give back, and what they throw.
namespace {

// Update records each int message and answers it with Quit, ignoring anything else; Stop runs
// stop, which does nothing unless a test replaces it.
struct ScriptedModel : termui::Model {
    std::function<termui::Cmd()> init;
    std::function<void()> stop = [] {};
    std::vector<std::string> seen;
    void Stop() override { stop(); }
    termui::Cmd Init() override { return init(); }
    termui::Cmd Update(const termui::Msg& msg) override {
        if (const auto* n = std::any_cast<int>(&msg)) {
            seen.push_back("int " + std::to_string(*n));
            return termui::Quit();
        }
        return {};
    }
    std::string View() const override { return "x"; }
};

// Runs the model on a pseudo-terminal nobody types into (or, with `pipes`, on plain pipes).
std::string runOnPipes(ScriptedModel& model, bool pipes = false, bool* ended = nullptr,
                       std::chrono::milliseconds stopWait = std::chrono::milliseconds(1000)) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty";
    int in[2];
    if (pipe(in) != 0) return "pipe";
    int devnull = open("/dev/null", O_WRONLY);
    termui::ProgramOptions options;
    options.altScreen = false;
    // In pipe mode input is a pipe nobody writes to and output is /dev/null, neither of them a
    // terminal.
    options.inputFd = pipes ? in[0] : slave;
    options.outputFd = pipes ? devnull : slave;
    // stopWait bounds how long Run waits at the end for commands still running.
    options.stopWait = stopWait;
    termui::Program program(model, options);
    std::string error = program.Run();
    if (ended) *ended = program.CommandsEnded();
    // All five descriptors are closed only after Run has returned.
    for (int fd : {in[0], in[1], devnull, slave, master}) close(fd);
    return error;
}

}  // namespace

TEST(Program, RefusesToRunWithoutATerminal) {
    ScriptedModel model;
    model.init = [] { return termui::Cmd([]() -> termui::Msg { return 1; }); };
    EXPECT_EQ(runOnPipes(model, true), "standard input and output must be a terminal");
    // seen staying empty shows the command's message never reached Update.
    EXPECT_TRUE(model.seen.empty());
}

// At the end the model is stopped and the commands still running get their moment: one that
// ends when stopped is waited for; one that does not is left behind, and the caller is told.
TEST(Program, TheEndStopsTheModelAndWaitsForItsCommands) {
    // Shared between the command thread and the stop callback, so both see one flag and it
    // outlives a thread that is left running.
    auto released = std::make_shared<std::atomic<bool>>(false);
    ScriptedModel model;
    model.init = [released] {
        // The first command blocks until Stop sets the flag; the 30 ms tick meanwhile delivers 1,
        // which Update records and answers with Quit.
        return termui::Batch({termui::Cmd([released]() -> termui::Msg {
                                  while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  return std::string("ended");
                              }),
                              termui::Tick(std::chrono::milliseconds(30), [](auto) -> termui::Msg { return 1; })});
    };
    model.stop = [released] { *released = true; };
    bool ended = false;
    EXPECT_EQ(runOnPipes(model, false, &ended), "");
    EXPECT_EQ(model.seen, std::vector<std::string>{"int 1"}) << "the tick fired while a command was blocked";
    EXPECT_TRUE(ended);

    ScriptedModel stubborn;
    stubborn.init = [] {
        // This command ignores Stop and sleeps two seconds, far beyond the 50 ms stopWait, while
        // the second one quits at once.
        return termui::Batch({termui::Cmd([]() -> termui::Msg {
                                  std::this_thread::sleep_for(std::chrono::seconds(2));
                                  return std::string("late");
                              }),
                              termui::Cmd([]() -> termui::Msg { return 1; })});
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runOnPipes(stubborn, false, &ended, std::chrono::milliseconds(50)), "");
    EXPECT_FALSE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << "it did not wait it out";
}

TEST(Program, AThrowingCommandEndsTheRunWithItsError) {
    ScriptedModel model;
    // The exception's text becomes Run's error, after the prefix command failed.
    model.init = [] { return termui::Cmd([]() -> termui::Msg { throw std::runtime_error("disk on fire"); }); };
    EXPECT_EQ(runOnPipes(model), "command failed: disk on fire");
}

TEST(Program, ACommandsIntegerIsAMessageNotASignal) {
    ScriptedModel model;
    model.init = [] { return termui::Cmd([]() -> termui::Msg { return 15; }); };  // the number of SIGTERM
    // The 15 arrives as an ordinary message, so Update logs it and quits, and Run reports no
    // error.
    EXPECT_EQ(runOnPipes(model), "");
    EXPECT_EQ(model.seen, std::vector<std::string>{"int 15"});
}
