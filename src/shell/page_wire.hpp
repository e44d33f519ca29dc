// The wire between the shell and its page bridge inside the web process (webprocess/), as WebKit
// user messages. Both sides include this file, so it holds names and GVariant type strings only.
//
// Page -> shell: "invoke" with (command, headers, body): the body is JSON text ("s") or raw bytes
// ("ay"); header names as the page wrote them. The answer is a reply with (ok, value): value is
// JSON text or raw bytes; an error (ok false) is JSON text.
//
// Shell -> page: "deliver" with a batch of messages in send order. An event is the JSON text of
// {kind:"event", event, payload, id}; a channel message is (channel id, index, bytes). The bridge
// answers once the page has taken the whole batch, which is when its bytes count as delivered.
#pragma once

namespace shell::wire {

inline constexpr const char* kInvoke = "invoke";
inline constexpr const char* kInvokeType = "(sa{ss}v)";
inline constexpr const char* kAnswer = "answer";
inline constexpr const char* kAnswerType = "(bv)";

inline constexpr const char* kDeliver = "deliver";
inline constexpr const char* kDeliverType = "av";
inline constexpr const char* kChannelItemType = "(ttay)";
inline constexpr const char* kDelivered = "delivered";

// Shell -> page: "link" carries one descriptor, the page's end of its link to the network thread
// (page_link_wire.hpp). A page has at most one; a new page load closes it.
inline constexpr const char* kLink = "link";

}  // namespace shell::wire
