/*
 * Turns the program's argument words into AppOptions with QCommandLineParser, then adds the checks
 * that parser lacks. Words go in as Latin-1 and come back out the same way, so any bytes survive.
 * A failed parse reports the first unknown option, or asks ValueProblem which option had a missing
 * or unexpected value. After a successful parse, each of these fails with its own message: an
 * option given twice, a --select that is not an index, --demo together with images, and --select
 * without --screenshot.
 */
#include "app/app_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <algorithm>
#include <charconv>

namespace mosswick {

namespace {

// The whole text must be a non-negative decimal: "12" gives 12, "12x" stops at x so ptr misses
// end, "-1" parses but fails the sign test, and "" or an int overflow set ec.
bool ParseIndex(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= 0;
}

// Arguments go to the parser as Latin-1, one character per byte, and come
// back the same way: a file name that is not valid UTF-8 keeps its bytes.
QString FromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string ToBytes(const QString& text) { return text.toLatin1().toStdString(); }

// screenshot and select take a value because they have a value name; the other three are flags.
// All() fixes one order for registering, lookup and the duplicate check.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};
    QCommandLineOption demo{QStringLiteral("demo")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"), {}, QStringLiteral("FILE")};
    QCommandLineOption select{QStringLiteral("select"), {}, QStringLiteral("INDEX")};

    std::vector<const QCommandLineOption*> All() const {
        return {&help, &version, &demo, &screenshot, &select};
    }
};

// How an option is written in a message: its long name.
std::string Spelling(const QCommandLineOption& option) {
    // The long name is the last one listed, so help, named {"h", "help"}, is written "--help".
    return "--" + ToBytes(option.names().back());
}

const QCommandLineOption* Find(const Options& options, const QString& name) {
    for (const QCommandLineOption* option : options.All())
        if (option->names().contains(name)) return option;
    return nullptr;
}

// The parser says only that a value was missing or unexpected; the words
// say which option it was.
std::string ValueProblem(const Options& options, const std::vector<std::string>& args) {
    // Strips the leading dashes and cuts at '=': "--select=1" gives start 2 and '=' at 8, so
    // length 6 and "select". With no '=', find returns npos and the rest of the word is kept, so
    // "--screenshot" gives "screenshot".
    auto nameIn = [](const std::string& arg) {
        const std::size_t start = arg.find_first_not_of('-');
        return FromBytes(arg.substr(std::min(start, arg.size()), arg.find('=') - start));
    };
    for (const std::string& arg : args) {
        if (arg == "--") break;
        // Only words with '=' can carry a value a flag does not take, e.g. "--demo=1", which
        // yields "--demo takes no value".
        if (arg.size() < 2 || arg[0] != '-' || arg.find('=') == std::string::npos) continue;
        const QCommandLineOption* option = Find(options, nameIn(arg));
        if (option && option->valueName().isEmpty()) return Spelling(*option) + " takes no value";
    }
    // Only the last word can lack the value that should follow it.
    if (!args.empty())
        if (const QCommandLineOption* option = Find(options, nameIn(args.back()));
            option && !option->valueName().isEmpty())
            return Spelling(*option) + " needs a value";
    // Used when neither a stray value nor a missing trailing value explains the failure.
    return "the command line cannot be read";
}

// An option given twice under any of its names.
const QCommandLineOption* GivenTwice(const Options& options, const QCommandLineParser& parser) {
    for (const QCommandLineOption* option : options.All()) {
        qsizetype count = 0;
        // optionNames() lists a name once per time it appeared, so "-h --help" or "--demo --demo"
        // counts 2.
        for (const QString& name : parser.optionNames()) count += option->names().contains(name);
        if (count > 1) return option;
    }
    return nullptr;
}

}  // namespace

bool ParseAppOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error) {
    out = AppOptions{};
    const Options options;
    QCommandLineParser parser;
    for (const QCommandLineOption* option : options.All()) parser.addOption(*option);
    // parse() takes the first word as the program's name, so the real arguments start at the
    // second.
    QStringList words{QStringLiteral("mosswick")};  // the parser skips the program's name
    for (const std::string& arg : args) words << FromBytes(arg);
    if (!parser.parse(words)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& name = unknown.front();
            // A one-letter name was written with one dash: "-x" gives "unknown option -x".
            error = "unknown option " + std::string(name.size() == 1 ? "-" : "--") + ToBytes(name);
        } else {
            error = ValueProblem(options, args);
        }
        return false;
    }
    if (const QCommandLineOption* twice = GivenTwice(options, parser)) {
        error = Spelling(*twice) + " is given twice; give it once";
        return false;
    }
    // Positional words, including any after "--", are image files.
    for (const QString& image : parser.positionalArguments()) out.images.push_back(ToBytes(image));
    out.help = parser.isSet(options.help);
    out.version = parser.isSet(options.version);
    out.demo = parser.isSet(options.demo);
    if (parser.isSet(options.screenshot))
        out.screenshot = ToBytes(parser.value(options.screenshot));
    if (parser.isSet(options.select)) {
        const std::string text = ToBytes(parser.value(options.select));
        int index = 0;
        if (!ParseIndex(text, index)) {
            error = "--select needs a region index (0, 1, 2, ...), not \"" + text + "\"";
            return false;
        }
        out.select = index;
    }
    // The demo image replaces image files, so both at once is refused.
    if (out.demo && !out.images.empty()) {
        error = "--demo opens the demo image; give either --demo or image files";
        return false;
    }
    // A region index only matters for the click made before a screenshot.
    if (out.select && !out.screenshot) {
        error = "--select is used with --screenshot";
        return false;
    }
    return true;
}

std::string AppUsage() {
    return "usage: mosswick                 the machine's disks (needs administrator rights)\n"
           "       mosswick IMAGE...        these disk-image files\n"
           "       mosswick --demo          a demo image in a temporary folder\n"
           "       mosswick --screenshot FILE [--select INDEX] [IMAGE...|--demo]\n"
           "                                save the dialog as a PNG (after a click in the\n"
           "                                middle of region INDEX) and exit\n"
           "       mosswick --help | --version\n";
}

}  // namespace mosswick
