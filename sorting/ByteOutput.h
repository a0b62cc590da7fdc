// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace tavrolin {

// Where written bytes go: a file being replaced, an open descriptor, a
// comparison. The sort passes write their output, lines with CR LF after
// each, into one, in blocks and in order.
class TByteOutput {
public:
    virtual void Write(std::string_view bytes) = 0;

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
