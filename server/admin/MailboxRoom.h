#pragma once

#include <string_view>

namespace anvilserver {

// The room a letter's texts have in a row of the game's mailbox, in the row's units: the sender's line
// (size 20) from x 15 to 8 before the item icon's left edge at 102, the message's line (size 18) from x 15
// to 8 before the receive button's left edge at 410. The game draws each on one line and cuts a wider one
// with an ellipsis, so these are what a player reads whole.
constexpr int kSenderRoom = 79;
constexpr int kMessageRoom = 387;

// The width the game's font gives the text on that line: the sum of its letters' advances (which the font's
// kerning only ever narrows) and the point its first and last letters' ink may reach beyond them.
int senderWidth(std::string_view utf8);
int messageWidth(std::string_view utf8);

} // namespace anvilserver
