// Tries every termui widget: a spinner, a text input, a filterable list and a progress bar.
// Keys: tab cycles the focus between input and list; "/" filters the list; "+"/"-" move the
// progress bar (outside the input); q or ctrl+c quits.
#include <cstdio>

#include "termui/program.h"
#include "termui/style.h"
#include "termui/widgets.h"

using namespace termui;

// Init starts the spinner and asks for the window size, Update hands each message to the widget
// that owns it, and View stacks the widgets top to bottom.
class Demo : public Model {
public:
    // The list starts empty at 60×14 until the first window size message resizes it; the bar fades
    // between its two colours over 30 columns.
    Demo() : spinner_(Spinner::Dot()), list_({}, 60, 14), bar_("#5A56E0", "#EE6FF8", 30) {
        spinner_.SetStyle(Style().Foreground("#7D56F4"));
        input_.Prompt = "Name: ";
        input_.CharLimit = 20;
        std::vector<ListItem> items;
        for (const char* t : {"M31 Andromeda", "M42 Orion", "NGC 7000 North America", "IC 1805 Heart", "M45 Pleiades",
                              "NGC 2244 Rosette", "M33 Triangulum", "IC 434 Horsehead"})
            items.push_back({t, std::string("a target named ") + t, t});
        list_.SetItems(items);
        list_.Title = "Targets";
        list_.TitleStyle = Style().Bold().Foreground("#FFFDF5").Background("#25A065").Padding(0, 1);
    }

    Cmd Init() override { return Batch({spinner_.Tick(), WindowSize()}); }

    Cmd Update(const Msg& msg) override {
        if (auto* ws = std::any_cast<WindowSizeMsg>(&msg)) {
            width_ = ws->Width, height_ = ws->Height;
            // The list keeps 4 columns and 10 rows free for the header, input and bar, with at
            // least 6 rows: a 24-row terminal gives it 14.
            list_.SetSize(ws->Width - 4, std::max(6, ws->Height - 10));
            return {};
        }
        if (auto* k = std::any_cast<KeyMsg>(&msg)) {
            // q only quits when no text is being typed into the input or the filter, so it can be
            // entered as a letter; ctrl+c always quits.
            if (k->key == "ctrl+c" || (k->key == "q" && !input_.Focused() && list_.State() != List::FilterState::Filtering))
                return Quit();
            // While filtering, tab falls through to the list instead of moving the focus.
            if (k->key == "tab" && list_.State() != List::FilterState::Filtering) {
                if (input_.Focused()) input_.Blur();
                else input_.Focus();
                // Focusing starts the cursor blink; blurring needs no command.
                return input_.Focused() ? input_.Blink() : Cmd{};
            }
            if (!input_.Focused() && list_.State() != List::FilterState::Filtering) {
                // Steps from the target rather than the drawn value, so quick presses add up while
                // the bar is still animating.
                if (k->key == "+") return bar_.SetPercent(bar_.Target() + 0.1);
                if (k->key == "-") return bar_.SetPercent(bar_.Target() - 0.1);
            }
            // Any other key goes only to whichever widget has the focus.
            return input_.Focused() ? input_.Update(msg) : list_.Update(msg);
        }
        // Timer messages go back to the widget that scheduled them; everything else falls through
        // to the list.
        if (std::any_cast<SpinnerTickMsg>(&msg)) return spinner_.Update(msg);
        if (std::any_cast<ProgressFrameMsg>(&msg)) return bar_.Update(msg);
        if (std::any_cast<BlinkMsg>(&msg)) return input_.Update(msg);
        return list_.Update(msg);
    }

    std::string View() const override {
        Style box = Style().RoundedBorder().BorderForeground("#874BFD").Padding(0, 1);
        std::string head = spinner_.View() + "termui demo  " + std::to_string(width_) + "\u00d7" + std::to_string(height_) +
                           "  selected: " + std::to_string(list_.Index());
        return box.Render(head) + "\n" + input_.View() + "\n" + bar_.View() + "\n\n" + list_.View() +
               "\n\n  tab: focus \u00b7 /: filter \u00b7 +/-: progress \u00b7 q: quit";
    }

private:
    Spinner spinner_;
    TextInput input_;
    List list_;
    Progress bar_;
    // Used in the header until the first window size message arrives.
    int width_ = 80, height_ = 24;
};

int main() {
    Demo demo;
    Program program(demo);
    std::string err = program.Run();
    // An empty string from Run means the program ended normally.
    if (!err.empty()) {
        std::fprintf(stderr, "termui-demo: %s\n", err.c_str());
        return 1;
    }
    std::printf("bye\n");
    return 0;
}
