// SPDX-License-Identifier: MIT
// The full-address order on arbitrary bytes: a file is either refused with
// one of the order's messages, or sorted into records that load exactly the
// memory the source loads, in ascending order of base and address; and the
// same again with work cut into parts from far smaller sizes.

#include "fuzz/Properties.h"
#include "runtime/Parallel.h"
#include "sorting/FullAddressSort.h"
#include "sorting/FullAddressText.h"
#include "textfile/TextFile.h"

#include <cstddef>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using tavrolin::SetParallelScale;
using tavrolin::SortHexLinesByFullAddress;
using tavrolin::SplitText;
using tavrolin::TFileError;
using tavrolin::TFullAddressTextPass;
using tavrolin::THexError;
using tavrolin::TLineList;

using namespace fuzzcheck;

namespace {

bool IsFullAddressMessage(std::string_view message)
{
    const bool line =
        StartsWith(message, "Line ") &&
        (EndsWith(message, " holds an extended address record whose data is not 4 hex digits") ||
         EndsWith(message, " holds data that is not hex digits") ||
         message.find(" follows the end-of-file record on line ") != std::string_view::npos ||
         (message.find(" runs past offset FFFF and would load elsewhere under line ") != std::string_view::npos &&
          EndsWith(message, ", which sets the same base")) ||
         message.find(" has the unknown record type ") != std::string_view::npos);
    const bool conflict =
        StartsWith(message, "Lines ") && message.find(" write different bytes to address 0x") != std::string_view::npos;
    const bool conversion = StartsWith(message, "'$") &&
                            message.find("' is not a valid integer value (") != std::string_view::npos &&
                            EndsWith(message, ")");
    return line || conflict || conversion;
}

struct TImage {
    std::map<std::uint64_t, unsigned> Bytes;
    std::vector<std::string> Starts;
};

// Loads lines the way the format defines, reading the same fixed columns as
// the sort, up to the first end-of-file record: a record that runs past
// offset FFFF wraps round within its segment under a type-02 base, and runs
// on into the next 64 KiB (modulo 4 GiB) under a type-04 base or none. Only
// called on lines the sort accepted.
TImage Load(const std::vector<std::string_view>& lines)
{
    TImage image;
    std::uint32_t base = 0;
    bool segment = false;
    for (const std::string_view line : lines) {
        const unsigned count = Hex(line.substr(1, 2));
        const unsigned address = Hex(line.substr(3, 4));
        const unsigned type = Hex(line.substr(7, 2));
        const std::string_view data = line.substr(9, 2 * count);
        if (type == 1) {
            break;
        }
        if (type == 0) {
            for (unsigned i = 0; i < count; ++i) {
                image.Bytes[segment ? base + ((address + i) & 0xFFFF) : base + address + i] =
                    Hex(data.substr(2 * i, 2));
            }
        } else if (type == 2 || type == 4) {
            base = Hex(data) << (type == 2 ? 4 : 16);
            segment = type == 2;
        } else if (type == 3 || type == 5) {
            std::string start(data);
            for (char& c : start) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            image.Starts.push_back(start);
        }
    }
    return image;
}

// What one pass over the bytes gave.
struct TOutcome {
    bool Read = false;
    std::string SortError;
    std::size_t SortErrorLine = 0;
    std::vector<std::string> Source;
    std::vector<std::string> Output;

    friend bool operator==(const TOutcome&, const TOutcome&) = default;
};

TOutcome Pass(std::string_view bytes)
{
    TOutcome outcome;
    TLineList source;
    try {
        source = SplitText(bytes, "input");
    } catch (const TFileError&) {
        return outcome;
    }
    outcome.Read = true;
    outcome.Source = source.ToStrings();
    TLineList destination{"kept"};
    try {
        SortHexLinesByFullAddress(source, destination);
    } catch (const THexError& error) {
        outcome.SortError = error.what();
        outcome.SortErrorLine = error.Line();
        Require(destination.size() == 1 && destination[0] == "kept", "nothing appended on error");
        return outcome;
    }
    for (std::size_t i = 1; i < destination.size(); ++i) {
        outcome.Output.emplace_back(destination[i]);
    }
    return outcome;
}

// The pass straight from the text either leaves the text to the pass over
// lines or writes what that pass writes, and never takes a file it refuses.
void CheckTextPass(std::string_view bytes, const TOutcome& plain)
{
    if (!plain.Read) {
        return;
    }
    RequireTextPassAgrees<TFullAddressTextPass>(bytes, plain.SortError, plain.Output);
}

std::vector<std::string_view> Views(const std::vector<std::string>& lines)
{
    return {lines.begin(), lines.end()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SetParallelScale(1);
    const TOutcome plain = Pass(bytes);
    SetParallelScale(std::size_t{1} << 10);
    const TOutcome inParts = Pass(bytes);
    CheckTextPass(bytes, plain);
    SetParallelScale(1);
    Require(inParts == plain, "the same outcome with work cut into parts");
    CheckTextPass(bytes, plain);
    if (!plain.Read) {
        return 0;
    }
    if (!plain.SortError.empty()) {
        Require(IsFullAddressMessage(plain.SortError), "a message of the full-address order", plain.SortError);
        Require(plain.SortErrorLine >= 1 && plain.SortErrorLine <= plain.Source.size(),
                "the line of the fault is a source line");
        return 0;
    }

    const std::vector<std::string_view> out = Views(plain.Output);
    Require(!out.empty() && Hex(out.back().substr(7, 2)) == 1, "one end-of-file line last");
    const TImage before = Load(Views(plain.Source));
    const TImage after = Load(out);
    Require(before.Bytes == after.Bytes, "the same memory image");
    Require(before.Starts == after.Starts, "the same start records, in order");

    std::uint64_t base = 0;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        const std::string_view line = out[i];
        Require(line.size() >= 11 && line[0] == ':', "a record line", line);
        const unsigned type = Hex(line.substr(7, 2));
        Require(type != 1, "no end-of-file record before the end", line);
        if (type == 2 || type == 4) {
            base = std::uint64_t{Hex(line.substr(9, 4))} << (type == 2 ? 4 : 16);
        } else if (type == 0) {
            const std::uint64_t key = base << 16 | Hex(line.substr(3, 4));
            Require(key >= previous, "data records by base, then address", line);
            previous = key;
        }
    }
    return 0;
}
