// SPDX-License-Identifier: MIT
#include "sorting/SortPass.h"

#include "sorting/ExtendedAddress.h"

#include <cstdint>

namespace tavrolin {

namespace {

template <class... Visitors>
struct TOverloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
TOverloaded(Visitors...) -> TOverloaded<Visitors...>;

} // namespace

TSortPass::TSortPass(std::string_view text, TOrder order, const TLines& lines)
{
    if (order == TOrder::FullAddress) {
        Read<TFullAddressTextPass, TFullAddressPass>(text, lines);
    } else {
        Read<TTextSortPass, THexSortPass>(text, lines);
    }
}

template <class TTextPass, class TLinePass>
void TSortPass::Read(std::string_view text, const TLines& lines)
{
    // Nearly every file sorts straight from its text; the rest, faulty files
    // included, go through its lines.
    if (std::optional<TTextPass> pass = TTextPass::TryToSort(text)) {
        pass_.emplace<TTextPass>(std::move(*pass));
        return;
    }
    const TLineList& source = lines();
    hasLines_ = !source.empty();
    pass_.emplace<TLinePass>(source);
}

void TSortPass::Emit(TByteOutput& output) const
{
    std::visit(TOverloaded{[](std::monostate) {}, [&output](const auto& pass) { pass.Emit(output); }}, pass_);
}

bool TSortPass::HasEndOfFileRecord() const noexcept
{
    return std::visit(
        TOverloaded{[](std::monostate) { return false; }, [](const auto& pass) { return pass.HasEndOfFileRecord(); }},
        pass_);
}

TAfterEndOfFile TSortPass::AfterEndOfFile() const noexcept
{
    if (const auto* pass = std::get_if<TTextSortPass>(&pass_)) {
        return pass->AfterEndOfFile();
    }
    if (const auto* pass = std::get_if<THexSortPass>(&pass_)) {
        return pass->AfterEndOfFile();
    }
    return {};
}

namespace {

// Where a record stands in the order --check asks for. By 16-bit address:
// its address. By full address: a data record by the base in force over it,
// then its address; an extended-address record only sets the base, and start
// records go after every data record.
struct TPlace {
    enum class TKind { Address, FullAddress, ExtendedAddress, Start };
    TKind Kind;
    std::uint64_t Key = 0; // for Address and FullAddress: base * 0x10000 + address
};

bool HasKey(const TPlace& place) noexcept
{
    return place.Kind == TPlace::TKind::Address || place.Kind == TPlace::TKind::FullAddress;
}

TPlace PlaceOf(const THexValue& record, TOrder order, std::uint32_t& base) noexcept
{
    if (order == TOrder::Address16) {
        return {TPlace::TKind::Address, record.Address};
    }
    if (IsExtendedAddress(record.RecType)) {
        base = ExtendedBase(record).value_or(0); // the full-address pass has checked its data
        return {TPlace::TKind::ExtendedAddress};
    }
    if (record.RecType == kDataRecord) {
        return {TPlace::TKind::FullAddress, std::uint64_t{base} << 16 | record.Address};
    }
    return {TPlace::TKind::Start};
}

std::string Describe(const TPlace& place)
{
    switch (place.Kind) {
    case TPlace::TKind::Address:
        return "address " + HexText(static_cast<std::uint32_t>(place.Key), 4);
    case TPlace::TKind::FullAddress:
        return "address " + HexText(static_cast<std::uint32_t>(place.Key >> 16), 8) + "+" +
               HexText(static_cast<std::uint32_t>(place.Key & 0xFFFF), 4);
    case TPlace::TKind::ExtendedAddress:
        return "an extended address record";
    case TPlace::TKind::Start:
        break;
    }
    return "a start record";
}

} // namespace

TOrderCheck CheckOrder(const TLineList& lines, TOrder order)
{
    if (order == TOrder::FullAddress) {
        const TFullAddressPass refusals(lines);
    }
    std::size_t count = lines.size();
    while (count > 0 && lines[count - 1].empty()) {
        --count;
    }
    TOrderCheck check;
    std::optional<TPlace> previous; // the last record with a key
    std::optional<TPlace> start;    // the first start record, by full address
    std::uint32_t base = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const THexValue record = ParseHexLine(lines[i], i + 1);
        check.AnyRecord = true;
        if (record.RecType == kEndOfFileRecord) {
            check.EndOfFileRecord = true;
            continue;
        }
        if (IsExtendedAddress(record.RecType) && ExtendedBase(record).value_or(0) != 0) {
            check.ExtendedAddresses = true;
        }
        const TPlace place = PlaceOf(record, order, base);
        if (!check.Fault) {
            std::optional<std::string> after;
            if (check.EndOfFileRecord) {
                after = "the end-of-file record";
            } else if (HasKey(place) && start) {
                after = Describe(*start);
            } else if (HasKey(place) && previous && place.Key < previous->Key) {
                after = Describe(*previous);
            }
            if (after) {
                check.Fault = TOrderCheck::TFault{i + 1, Describe(place), std::move(*after)};
            }
        }
        if (HasKey(place)) {
            previous = place;
        } else if (place.Kind == TPlace::TKind::Start && !start) {
            start = place;
        }
    }
    return check;
}

} // namespace tavrolin
