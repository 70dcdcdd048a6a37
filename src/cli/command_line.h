// The program's arguments as UTF-8 and a console that shows UTF-8, whatever the system.
#pragma once

#include <string>
#include <vector>

namespace fh {

// The program's name and arguments. On Windows they are read as UTF-16 from the system, so a
// folder named "Nébuleuse" arrives intact even where the code page is not UTF-8.
std::vector<std::string> commandLine(int argc, char** argv);

// Makes the console show the program's UTF-8 output (Windows consoles start in an OEM code page);
// the code pages the console had come back when the program ends. Nothing elsewhere.
void useUtf8Console();

}  // namespace fh
