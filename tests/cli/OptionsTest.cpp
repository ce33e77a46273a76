// kwscan's options table against the parser and the help: every option the table names is the one the
// parser takes, with or without a value as the table says, the words the completion offers are the
// values the parser takes, and --help names every option. The files made from the table are checked by
// the test kwscan-docs.
#include "cli/Kwscan.h"
#include "cli/KwscanOptions.h"
#include "cli/KwscanRun.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kw {
namespace {

using Result = test::TKwscanRun;
using test::Kwscan;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A value each option that takes a typed value accepts.
const std::map<std::string_view, std::string> TypedValues = {
    {"masks", "*.ico"}, {"archive-masks", "*.zip"}, {"level", "3"},
    {"size", "48"},     {"background", "808080"},   {"jobs", "2"},
    {"walk", "w:3"},
};

TEST(KwscanOptions, TheParserTakesEveryOptionOfTheTableAsTheTableSays) {
    // Bound by reference because the next check compares addresses: FindKwscanOption must return
    // this very entry of the table, and a copy would never match.
    for (const TOptionDef& option : KwscanOptions()) {
        const std::string name = "--" + std::string(option.Name);
        EXPECT_EQ(FindKwscanOption(name), &option) << name;
        if (option.Short != 0)
            EXPECT_EQ(FindKwscanOption(std::string("-") + option.Short), &option) << name;
        if (option.Argument.empty()) {
            // A flag joined to a value must be refused by name; the bare flag below must only be
            // recognised, whatever else the run reports.
            EXPECT_TRUE(Contains(Kwscan({name + "=1", "x"}).Err, "option " + name + " takes no value"))
                << name;
            EXPECT_FALSE(Contains(Kwscan({name, "x"}).Err, "unknown option")) << name;
            continue;
        }
        // The option stands last, with no argument after it to be taken as its value.
        EXPECT_TRUE(Contains(Kwscan({name}).Err, "option " + name + " needs a value")) << name;
        std::vector<std::string> values;
        // Words holds the choices separated by whitespace, so stream extraction yields them one by
        // one, and each is tried.
        if (option.Completion == TCompletion::Words) {
            std::istringstream words{std::string(option.Words)};
            for (std::string word; words >> word;)
                values.push_back(word);
        } else if (option.Completion == TCompletion::Typed) {
            const auto typed = TypedValues.find(option.Name);
            // A typed option added to the table without an entry in TypedValues stops the test
            // here, so the two have to grow together.
            ASSERT_NE(typed, TypedValues.end()) << name << " has no value in this test";
            values.push_back(typed->second);
        } else {
            values.push_back("/nonexistent/kestrow/path");
        }
        for (const std::string& value : values) {
            // Both spellings are tried, such as "--level 3" as two arguments and "--level=3" as
            // one.
            for (const auto& args : {std::vector<std::string>{name, value, "x"}, {name + "=" + value, "x"}}) {
                const Result r = Kwscan(args);
                // Only complaints from parsing count. The path and "x" need not exist, so other
                // errors are let through, and the exit code is not checked.
                EXPECT_FALSE(Contains(r.Err, "unknown option") || Contains(r.Err, "needs a value") ||
                             Contains(r.Err, "option " + name + " takes no value"))
                    << args[0] << ": " << r.Err;
            }
        }
    }
    EXPECT_TRUE(Contains(Kwscan({"--bogus", "x"}).Err, "unknown option --bogus"));
    // An unknown letter, bare dashes and a name without its dashes all find nothing.
    EXPECT_EQ(FindKwscanOption("-x"), nullptr);
    EXPECT_EQ(FindKwscanOption("--"), nullptr);
    EXPECT_EQ(FindKwscanOption("help"), nullptr);
}

TEST(KwscanOptions, TheCompletionsWordsAreTheValuesTheParserTakes) {
    const TOptionDef* format = FindKwscanOption("--format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Completion, TCompletion::Words);
    std::istringstream words{std::string(format->Words)};
    int count = 0;
    // Code 1 shows that the word got past the parser and the run failed later, on the missing
    // path; a refused word gives 2, as "gif" does below.
    for (std::string word; words >> word; ++count)
        EXPECT_EQ(Kwscan({"--quiet", "--format", word, "/nonexistent"}).Code, 1) << word << " is taken";
    // A format added to the table changes this count and the compgen list expected in the help
    // test.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Kwscan({"--format", "gif", "x"}).Code, 2);
}

TEST(KwscanOptions, HelpNamesEveryOptionOnALineOfItsOwn) {
    const Result help = Kwscan({"--help"});
    ASSERT_EQ(help.Code, 0);
    EXPECT_EQ(help.Out, KwscanHelpText());
    for (const TOptionDef& option : KwscanOptions())
        EXPECT_TRUE(Contains(help.Out, "\n  " + OptionSynopsis(option) + " ")) << option.Name;
    // Every line fits in 100 columns.
    std::istringstream lines(help.Out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 100u) << line;
    EXPECT_TRUE(Contains(KwscanBashCompletion(), "compgen -W 'ico bmp png group'"));
    // The man page text escapes each hyphen with one backslash, doubled here for the C++ literal.
    EXPECT_TRUE(Contains(KwscanManOptions(), ".BI \\-\\-files\\-from \" FILE\"\n"));
}

} // namespace
} // namespace kw
