// The chunks of a PNG file, checked before libspng decodes it: the signature, every chunk's
// length and CRC (an ancillary chunk's too, which libspng would drop unread, a damaged tRNS with
// it), the places the format gives IHDR, PLTE, tRNS, IDAT and IEND and the sizes of their data,
// and nothing after IEND. libspng checks the rest: the header's values, the zlib streams, the
// other chunks' contents.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace keyhost {

// What is wrong with the file's chunks, in words ("tRNS chunk: wrong CRC"); nothing when they
// are sound.
std::optional<std::string> ChunkDamage(std::span<const std::uint8_t> file);

}  // namespace keyhost
