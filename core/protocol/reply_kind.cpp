#include "core/protocol/reply_kind.h"

#include <utility>

namespace {
constexpr std::pair<ReplyKind, const char*> kNames[] = {
    {ReplyKind::None, "None"},           {ReplyKind::Data, "Data"},
    {ReplyKind::ParamRead, "ParamRead"}, {ReplyKind::ParamWrite, "ParamWrite"},
    {ReplyKind::Address, "Address"},
};
} // namespace

std::string replyKindName(ReplyKind kind) {
    for (const auto& [k, name] : kNames)
        if (k == kind)
            return name;
    return std::to_string(static_cast<int>(kind));
}
