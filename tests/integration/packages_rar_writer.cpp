/*
 * Builds a small RAR 4 archive in memory and writes it to a file. RarArchive puts out the
 * signature, a main block, one block with its data for each entry, and an end block, in that
 * order. Put appends numbers to a block's body and Block places the checksum in front, so a body
 * has to be complete before it goes to Block. Names and link targets are written exactly as given.
 */
#include "integration/packages_rar_writer.h"

#include <cstdint>
#include <fstream>

namespace orvik::test {
namespace {

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the constant is
    // mixed in only when that bit is set, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Least significant byte first: Put(out, 0x4000, 2) appends 00 and then 40.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A block: the low half of the CRC-32 of everything after the CRC field, then that.
std::string Block(const std::string& afterCrc, bool damaged = false) {
  std::string block;
  // Flipping one bit of the stored checksum guarantees that it differs from the computed one,
  // while the rest of the block stays intact.
  Put(block, (Crc32(afterCrc) & 0xFFFF) ^ (damaged ? 1u : 0u), 2);
  return block + afterCrc;
}

constexpr uint32_t kLongBlock = 0x8000;
constexpr uint32_t kFolder = 0x00E0;
constexpr uint32_t kUnicodeName = 0x0200;  // without a zero byte in the name: UTF-8
constexpr uint32_t kUnixHost = 3;
constexpr uint32_t kStored = 0x30;

uint32_t UnixMode(RarEntry::Type type) {
  switch (type) {
    case RarEntry::Type::Folder: return 0040755;
    case RarEntry::Type::Link: return 0120777;
    case RarEntry::Type::File: break;
  }
  return 0100644;
}

}  // namespace

std::string RarArchive(const std::vector<RarEntry>& entries) {
  // The length is given because the signature ends in a zero byte, where the string would
  // otherwise stop after six bytes.
  std::string out("Rar!\x1a\x07\x00", 7);
  std::string main;
  Put(main, 0x73, 1);
  Put(main, 0, 2);
  // The size counts the checksum too: 2 + 1 + 2 + 2 + 6 = 13. The end block's 7 is made up the
  // same way.
  Put(main, 13, 2);
  Put(main, 0, 6);
  out += Block(main);
  for (const RarEntry& entry : entries) {
    const std::string& data = entry.content;
    std::string header;
    Put(header, 0x74, 1);
    Put(header, kLongBlock | kUnicodeName | (entry.type == RarEntry::Type::Folder ? kFolder : 0), 2);
    // 32 is the 2-byte checksum and the 30 bytes of fixed fields, so a name of 3 bytes gives 35.
    // Adding or resizing a field means changing this number.
    Put(header, static_cast<uint32_t>(32 + entry.name.size()), 2);
    // Packed and unpacked size are equal because the data is stored as it is.
    Put(header, static_cast<uint32_t>(data.size()), 4);
    Put(header, static_cast<uint32_t>(data.size()), 4);
    Put(header, kUnixHost, 1);
    Put(header, Crc32(data), 4);
    Put(header, (45u << 25) | (1u << 21) | (1u << 16), 4);  // 2025-01-01 00:00 as a DOS time
    Put(header, 20, 1);
    Put(header, kStored, 1);
    Put(header, static_cast<uint32_t>(entry.name.size()), 2);
    Put(header, UnixMode(entry.type), 4);
    header += entry.name;
    out += Block(header, entry.damaged) + data;
  }
  std::string end;
  Put(end, 0x7B, 1);
  Put(end, 0x4000, 2);
  Put(end, 7, 2);
  out += Block(end);
  return out;
}

void WriteRarArchive(const std::filesystem::path& file, const std::vector<RarEntry>& entries) {
  std::ofstream(file, std::ios::binary) << RarArchive(entries);
}

}  // namespace orvik::test
