#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "cli/cli_context.h"

namespace mosswick::cli {

namespace {

// getopt_long returns a word as 1 when its option letters begin with '-'.
constexpr int kWord = 1;
// The value getopt_long returns for a long option is this plus the
// option's index: above every letter, so it never meets a short option.
constexpr int kLongOptionBase = 0x100;

bool IsShortName(const std::string& name) {
    return name.size() == 2 && name[0] == '-' && name[1] != '-';
}

// The options of one command line in getopt_long's terms. The names'
// storage is the caller's, which outlives the parse.
class OptionTable {
public:
    OptionTable(const std::vector<std::string>& switches, const std::vector<std::string>& options) {
        for (const auto& name : switches) Add(name, no_argument);
        for (const auto& name : options) Add(name, required_argument);
        longOptions_.push_back({nullptr, 0, nullptr, 0});
    }

    // "-": words come back in order as kWord, whatever POSIXLY_CORRECT
    // says, so options may follow the DRIVE. ":": a missing value is told
    // apart from an unknown option.
    const char* ShortOptions() const { return shortOptions_.c_str(); }
    const option* LongOptions() const { return longOptions_.data(); }

    // The option getopt_long names by `code` (its return value, or optopt
    // after an error), if it is one of ours.
    std::optional<std::size_t> IndexOf(int code) const {
        if (code >= kLongOptionBase) return static_cast<std::size_t>(code - kLongOptionBase);
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (IsShortName(*names_[i]) && (*names_[i])[1] == code) return i;
        return std::nullopt;
    }
    const std::string& Name(std::size_t index) const { return *names_[index]; }
    bool TakesValue(std::size_t index) const { return takesValue_[index]; }
    std::size_t Count() const { return names_.size(); }

private:
    void Add(const std::string& name, int hasArg) {
        const int code = kLongOptionBase + static_cast<int>(names_.size());
        names_.push_back(&name);
        takesValue_.push_back(hasArg == required_argument);
        if (IsShortName(name)) {
            shortOptions_ += name[1];
            if (hasArg == required_argument) shortOptions_ += ':';
        } else {
            longOptions_.push_back({name.c_str() + 2, hasArg, nullptr, code});
        }
    }

    std::vector<const std::string*> names_;
    std::vector<bool> takesValue_;
    std::vector<option> longOptions_;
    std::string shortOptions_ = "-:";
};

// getopt_long takes "--reg" for "--region" when no other option starts so;
// only the full name counts here.
bool SpeltInFull(const OptionTable& table, std::size_t index, const std::string& word) {
    const std::string& name = table.Name(index);
    return IsShortName(name) || word.substr(0, word.find('=')) == name;
}

}  // namespace

bool ParsedArgs::Has(const std::string& name) const {
    return std::find(switches.begin(), switches.end(), name) != switches.end() ||
           values.count(name) != 0;
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& switches,
               const std::vector<std::string>& options, const std::string& usage, ParsedArgs& out) {
    const OptionTable table(switches, options);
    // getopt_long's argv: a program name first, then copies it may point into.
    std::vector<std::string> words{"mosswick-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    auto problem = [&usage](const std::string& text) {
        UsageError(text, usage);
        return false;
    };
    std::vector<bool> given(table.Count(), false);
    opterr = 0;
    optind = 0;  // glibc: start afresh, whatever an earlier parse left
    for (;;) {
        // Every call but a failing one takes whole words, so the word this
        // call reads is the one optind points at now.
        const auto at = static_cast<std::size_t>(std::max(optind, 1));
        const std::string word = at < words.size() ? words[at] : std::string();
        const int code =
            getopt_long(argc, argv.data(), table.ShortOptions(), table.LongOptions(), nullptr);
        if (code == -1) break;
        if (code == kWord) {
            out.words.emplace_back(optarg);
            continue;
        }
        const bool failed = code == '?' || code == ':';
        const std::optional<std::size_t> index = table.IndexOf(failed ? optopt : code);
        if (!index || !SpeltInFull(table, *index, word)) return problem("unknown option " + word);
        const std::string& name = table.Name(*index);
        if (code == ':') return problem(name + " needs a value");
        if (code == '?') return problem(name + " takes no value");
        if (given[*index]) return problem(name + " is given twice; give it once");
        given[*index] = true;
        if (table.TakesValue(*index))
            out.values[name] = optarg;
        else
            out.switches.push_back(name);
    }
    // After "--": words only.
    for (int i = optind; i < argc; ++i) out.words.push_back(words[static_cast<std::size_t>(i)]);
    return true;
}

bool ParseIndex(const std::string& text, int& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace mosswick::cli
