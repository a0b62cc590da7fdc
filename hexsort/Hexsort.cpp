#include "hexsort/Hexsort.h"

#include "sorting/HexSort.h"
#include "tavrolin/version.h"
#include "textfile/TextFile.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

struct TOptions {
    std::string Input = "-";
    std::string Output = "-";
    bool InPlace = false;
    bool Check = false;
};

// Compares the bytes it is given with the bytes a file already holds.
class TCompareOutput final : public TByteOutput {
public:
    explicit TCompareOutput(std::string_view expected) : expected_(expected) {}

    void Write(std::string_view bytes) override
    {
        if (same_ && (bytes.size() > expected_.size() - position_ ||
                      std::memcmp(bytes.data(), expected_.data() + position_, bytes.size()) != 0)) {
            same_ = false;
        }
        if (same_) {
            position_ += bytes.size();
        }
    }

    [[nodiscard]] bool Same() const noexcept { return same_ && position_ == expected_.size(); }

private:
    std::string_view expected_;
    std::size_t position_ = 0;
    bool same_ = true;
};

void Fail(const std::string& message)
{
    std::cerr << "hexsort: " << message << '\n';
}

// A usage fault the parser cannot see: options that do not go together.
std::optional<std::string> Conflict(const TOptions& options, bool outputGiven)
{
    if (options.InPlace && options.Check) {
        return "--in-place and --check do not go together";
    }
    if (options.InPlace && outputGiven) {
        return "--in-place and --output do not go together";
    }
    if (options.InPlace && options.Input == "-") {
        return "--in-place needs an INPUT file";
    }
    if (options.Check && outputGiven) {
        return "--check writes nothing, so it takes no --output";
    }
    return std::nullopt;
}

class TTextOutput final : public THexTextSink {
public:
    explicit TTextOutput(TByteOutput& output) : output_(output) {}
    void Text(std::string_view text) override { output_.Write(text); }

private:
    TByteOutput& output_;
};

void Emit(const THexSortPass& pass, TByteOutput& output)
{
    TTextOutput text(output);
    pass.EmitText(text);
}

int Run(const TOptions& options)
{
    const bool fromStdin = options.Input == "-";
    const std::string inputName = fromStdin ? "<stdin>" : options.Input;
    try {
        const TLineList lines =
            fromStdin ? ReadTextStream(STDIN_FILENO, "standard input") : ReadTextFile(options.Input);
        const THexSortPass pass(lines);

        if (options.Check) {
            TCompareOutput compare(lines.Text());
            Emit(pass, compare);
            if (!compare.Same()) {
                Fail(inputName + " is not sorted");
                return kExitError;
            }
            return 0;
        }

        const std::string& target = options.InPlace ? options.Input : options.Output;
        if (target == "-") {
            TDescriptorOutput output(STDOUT_FILENO, "standard output");
            Emit(pass, output);
        } else {
            TAtomicFile output(target);
            Emit(pass, output);
            output.Commit();
        }
        return 0;
    } catch (const THexError& error) {
        Fail(inputName + ":" + std::to_string(error.Line()) + ": " + error.what());
    } catch (const TFileError& error) {
        Fail(error.WithReason());
    } catch (const std::bad_alloc&) {
        Fail("not enough memory to sort " + inputName);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
    return kExitError;
}

} // namespace

int RunHexsort(int argc, char** argv)
{
    // Past a file size limit, fail the write and keep the earlier file rather
    // than be killed with a half-written temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTemporaryFilesOnSignals();

    CLI::App app{"Puts the records of an Intel HEX file into ascending order of their 16-bit load\n"
                 "address, with the end-of-file record last (written twice).",
                 "hexsort"};
    TOptions options;
    app.add_option("INPUT", options.Input, "File to sort; - or none for standard input");
    CLI::Option* output =
        app.add_option("-o,--output", options.Output, "Where the sorted file goes; - or none for standard output");
    app.add_flag("-i,--in-place", options.InPlace, "Replace INPUT with its sorted form");
    app.add_flag("--check", options.Check,
                 "Write nothing; exit 0 when INPUT is already exactly what sorting writes, 1 otherwise");
    app.set_version_flag("--version", std::string(TAVROLIN_VERSION));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error);
        }
        Fail(error.what());
        std::cerr << "Run with --help for more information.\n";
        return kExitUsage;
    }
    if (const auto conflict = Conflict(options, output->count() > 0)) {
        Fail(*conflict);
        return kExitUsage;
    }
    return Run(options);
}
