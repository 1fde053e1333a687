// The one argument parser of every mosswick-cli subcommand (and of the
// options before the subcommand), over getopt_long.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mosswick::cli {

// What a command line held: the words (DRIVE, PATH, IMAGE...) in order, the
// switches given ("--json") and the options' values ("--region" -> "3").
struct ParsedArgs {
    std::vector<std::string> words;
    std::vector<std::string> switches;
    std::map<std::string, std::string> values;
    bool Has(const std::string& name) const;
};

// Splits `args` into words, the switches named in `switches` ("--json", or
// a one-letter "-h") and the options named in `options` that take a value
// ("--region 3" or "--region=3"). Options and words may come in any order;
// "--" ends the options. Every name is taken in full only: "--reg" is not
// "--region", so a script keeps its meaning when an option is added. false,
// after printing the problem and `usage` on stderr, on an unknown option, a
// switch given a value, an option without its value, or an option or switch
// given twice (which of two values was meant cannot be known).
bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& switches,
               const std::vector<std::string>& options, const std::string& usage, ParsedArgs& out);

// A region index: decimal digits only, at most what an int holds.
bool ParseIndex(const std::string& text, int& out);

}  // namespace mosswick::cli
