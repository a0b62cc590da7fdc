// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tavrolin {

// Where written bytes go: a file being replaced, an open descriptor, a
// comparison. The sort passes write their output, lines with CR LF after
// each, into one, in blocks and in order.
class TByteOutput {
public:
    virtual void Write(std::string_view bytes) = 0;
    // Writes the pieces one after the other, as Write would; an output that
    // can hands them to the system at once.
    virtual void WriteEach(std::span<const std::string_view> pieces)
    {
        for (const std::string_view piece : pieces) {
            Write(piece);
        }
    }

protected:
    ~TByteOutput() = default;
};

// The bytes written, kept in a string.
class TStringOutput final : public TByteOutput {
public:
    void Write(std::string_view bytes) override { Text.append(bytes); }

    std::string Text;
};

} // namespace tavrolin
