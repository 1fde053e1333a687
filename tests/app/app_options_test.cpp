// The dialog's command line: the documented forms, "--name=value" for
// "--name value", and every usage error with the problem it names.
#include <gtest/gtest.h>

#include "app/app_options.h"

namespace mosswick {
namespace {

// One AppOptions is reused across these calls, so the exact image lists below also show that a
// parse does not keep the images of the call before it.
TEST(ParseAppOptions, AcceptsTheDocumentedForms) {
    AppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({}, options, error));
    EXPECT_TRUE(options.images.empty());
    EXPECT_FALSE(options.demo);
    EXPECT_FALSE(options.help);

    ASSERT_TRUE(ParseAppOptions({"a.img", "b.img"}, options, error));
    EXPECT_EQ(options.images, (std::vector<std::string>{"a.img", "b.img"}));

    // The same three settings are given in three orders, with values either separate or joined by
    // '=', and all must parse alike; the streamed first argument tells which order failed.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--screenshot", "s.png", "--select", "3", "--demo"},
          std::vector<std::string>{"--screenshot=s.png", "--select=3", "--demo"},
          std::vector<std::string>{"--demo", "--select=3", "--screenshot", "s.png"}}) {
        ASSERT_TRUE(ParseAppOptions(args, options, error)) << args[0] << ": " << error;
        EXPECT_EQ(options.screenshot, "s.png");
        EXPECT_EQ(options.select, 3);
        EXPECT_TRUE(options.demo);
    }

    // Options and images in any order; "--" ends the options; "-" is a name.
    ASSERT_TRUE(ParseAppOptions({"a.img", "--screenshot", "s.png", "-", "--", "--odd-name.img"},
                                options, error));
    // The bare "-" stays an image, and after "--" even a name starting with two dashes is taken as
    // an image rather than an option.
    EXPECT_EQ(options.images, (std::vector<std::string>{"a.img", "-", "--odd-name.img"}));
    EXPECT_EQ(options.screenshot, "s.png");

    // -h and --help set the same flag; the case list further down shows that giving both counts as
    // giving --help twice.
    ASSERT_TRUE(ParseAppOptions({"-h"}, options, error));
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(ParseAppOptions({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    ASSERT_TRUE(ParseAppOptions({"--version"}, options, error));
    EXPECT_TRUE(options.version);
}

// A file name is bytes: one that is not UTF-8 reaches the program as given.
TEST(ParseAppOptions, KeepsTheBytesOfFileNames) {
    // Both names hold escaped bytes, and std::string equality compares them byte for byte, so any
    // re-encoding on the way would show as a mismatch.
    const std::string image = "/tmp/\xff\xfe disk.img";
    const std::string shot = "/tmp/\xe3\x81\x82\x80.png";
    AppOptions options;
    std::string error;
    ASSERT_TRUE(ParseAppOptions({"--screenshot=" + shot, image}, options, error)) << error;
    EXPECT_EQ(options.images, std::vector<std::string>{image});
    EXPECT_EQ(options.screenshot, shot);
}

// Each check only looks for the problem as a substring of the error, so a message may say more;
// the "x" case shows the rejected value is quoted back.
TEST(ParseAppOptions, RejectsWhatItCannotDoAndSaysWhat) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    const Case cases[] = {
        {{"--demo", "a.img"}, "--demo opens the demo image; give either --demo or image files"},
        {{"--select", "1"}, "--select is used with --screenshot"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"a.img", "--screenshot", "s.png", "--select"}, "--select needs a value"},
        {{"--screenshot", "s.png", "--select", "-1"}, "--select needs a region index"},
        {{"--screenshot", "s", "--select", "x"},
         "--select needs a region index (0, 1, 2, ...), "
         "not \"x\""},
        {{"--screenshot", "s", "--select="}, "--select needs a region index"},
        {{"--unknown"}, "unknown option --unknown"},
        {{"-x"}, "unknown option -x"},
        {{"--demo=yes"}, "--demo takes no value"},
        {{"--version=1"}, "--version takes no value"},
        // Given twice: which one was meant cannot be known.
        {{"--screenshot", "a.png", "--select", "1", "--select", "0"},
         "--select is given twice; give it once"},
        {{"--screenshot=a.png", "--screenshot", "b.png"},
         "--screenshot is given twice; give it once"},
        {{"--demo", "--demo"}, "--demo is given twice; give it once"},
        {{"-h", "--help"}, "--help is given twice; give it once"},
    };
    for (const Case& c : cases) {
        // Fresh options and error for each case, so a message or value left from an earlier case
        // cannot satisfy the next one.
        AppOptions options;
        std::string error;
        EXPECT_FALSE(ParseAppOptions(c.args, options, error)) << c.args.front();
        EXPECT_NE(error.find(c.problem), std::string::npos)
            << c.args.front() << ": " << error << "\nexpected: " << c.problem;
    }
}

}  // namespace
}  // namespace mosswick
