// Unpack manifests: written as fixed JSON text, read back with a JSON parser
// and checked field by field, as files that anyone may have edited.
#include "manifest.h"

#include <cstdio>
#include <cstring>

#include "archive.h"
#include "file_io.h"
#include "output.h"
#include "safe_output.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Deeper nesting than a manifest has is refused before parsing, so that no
// input makes the parser recurse far.
constexpr int kMaxDepth = 16;
constexpr size_t kReadBlock = 1 << 16;
constexpr uint64_t kMaxIndex = 0x7FFFFFFF;
constexpr uint64_t kMaxID = 0xFFFFFFFF;

// Eight upper-case hex digits after a "$", so id 128 gives "$00000080"; ReadEntry demands exactly
// this text for idHex, so writer and reader must keep the same format.
std::string IDHex(uint32_t id) { return QRVFormat("$%08X", static_cast<unsigned>(id)); }

// One entry as a single-line JSON object, with fields in the order ReadEntry checks them;
// rawDigest appears only when hasRawDigest is set, since the reader treats it as optional.
std::string EntryText(const QRVManifestEntry& entry) {
  std::string text = QRVFormat("{\"index\": %d, \"type\": ", static_cast<int>(entry.index));
  text += QRVJSONString(QRVTypeText(entry.type));
  text += QRVFormat(", \"id\": %u, \"idHex\": \"%s\", \"length\": %llu, \"file\": ",
                    static_cast<unsigned>(entry.id), IDHex(entry.id).c_str(),
                    static_cast<unsigned long long>(entry.length));
  text += QRVJSONString(entry.file);
  text += ", \"digest\": \"" + QRVDigestHex(entry.digest) + "\"";
  if (entry.hasRawDigest) text += ", \"rawDigest\": \"" + QRVDigestHex(entry.rawDigest) + "\"";
  text += "}";
  return text;
}

// The greatest nesting of arrays and objects in `text`, brackets inside
// strings aside.
int NestingDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  // Walks every character once; an escaped quote such as \" inside a string does not end it, so
  // brackets in file names are not counted.
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
    } else if (c == ']' || c == '}') {
      // Stray closers can push depth below zero; only the maximum matters here, and malformed text
      // is left for the parser to refuse.
      --depth;
    }
  }
  return deepest;
}

// The parser gives strings as UTF-8; the manifest's strings are byte
// strings written with one character per byte (U+0000 to U+00FF). False for
// a character beyond U+00FF.
bool BytesOf(const std::string& utf8, std::string& bytes) {
  // Built aside so that `bytes` is left unchanged when the string fails.
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const unsigned char next = static_cast<unsigned char>(utf8[++i]);
      out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    } else {
      return false;
    }
  }
  bytes = out;
  return true;
}

// Reads one entry; on failure `fault` says what is wrong with it.
bool ReadEntry(const Json& item, QRVManifestEntry& entry, std::string& fault) {
  if (!item.is_object()) {
    fault = "is not an object";
    return false;
  }
  // Looks up a member by name and points `value` at it; a missing member sets the fault to "has no
  // NAME".
  auto field = [&](const char* name, const Json*& value) {
    const auto found = item.find(name);
    if (found == item.end()) {
      fault = std::string("has no ") + name;
      return false;
    }
    value = &*found;
    return true;
  };
  auto number = [&](const char* name, uint64_t low, uint64_t high, uint64_t& result) {
    const Json* value = nullptr;
    if (!field(name, value)) return false;
    // is_number_unsigned refuses negative and fractional values; the range check is inclusive at
    // both ends.
    if (!value->is_number_unsigned() || value->get<uint64_t>() < low ||
        value->get<uint64_t>() > high) {
      fault = std::string("has a bad ") + name;
      return false;
    }
    result = value->get<uint64_t>();
    return true;
  };
  auto text = [&](const char* name, std::string& result) {
    const Json* value = nullptr;
    if (!field(name, value)) return false;
    if (!value->is_string() || !BytesOf(value->get_ref<const std::string&>(), result)) {
      fault = std::string("has a bad ") + name;
      return false;
    }
    return true;
  };
  auto digest = [&](const char* name, QRVDigest& result) {
    std::string hex;
    if (!text(name, hex)) return false;
    if (!QRVParseDigestHex(hex, result)) {
      fault = std::string("has a bad ") + name;
      return false;
    }
    return true;
  };

  // Fields are read into `read` so that `entry` is only assigned once all pass; they are checked
  // in a fixed order, and the first failure names the fault.
  QRVManifestEntry read;
  uint64_t index = 0;
  uint64_t id = 0;
  std::string type;
  std::string idHex;
  if (!number("index", 1, kMaxIndex, index) || !text("type", type)) return false;
  // One to four bytes with no NUL; a shorter type keeps the zero-filled tail of the default, so
  // "PNG" is stored as P, N, G, 0.
  if (type.empty() || type.size() > sizeof read.type || type.find('\0') != std::string::npos) {
    fault = "has a bad type";
    return false;
  }
  if (!number("id", 0, kMaxID, id) || !text("idHex", idHex)) return false;
  // A lower-case or unpadded idHex is refused even when its value equals the id.
  if (idHex != IDHex(static_cast<uint32_t>(id))) {
    fault = "has an idHex that is not its id";
    return false;
  }
  if (!number("length", 0, UINT64_MAX, read.length) || !text("file", read.file)) return false;
  if (!QRVIsPlainFileName(read.file)) {
    fault = "has a file that is not a plain name";
    return false;
  }
  if (!digest("digest", read.digest)) return false;
  // rawDigest is optional, but when present it must be a valid digest; hasRawDigest follows its
  // presence.
  if (item.find("rawDigest") != item.end()) {
    if (!digest("rawDigest", read.rawDigest)) return false;
    read.hasRawDigest = true;
  }
  // Both casts are exact because the ranges above are capped at kMaxIndex and kMaxID.
  read.index = static_cast<int32_t>(index);
  read.id = static_cast<uint32_t>(id);
  std::memcpy(read.type, type.data(), type.size());
  entry = read;
  return true;
}

// What is wrong with the manifest as a whole, or empty when it is good.
std::string Check(const std::string& text, QRVManifest& manifest) {
  // Counted before parsing, so deeply nested input never reaches the recursive parser.
  if (NestingDepth(text) > kMaxDepth) return "it is nested too deeply";
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return "it is not JSON";
  if (!root.is_object()) return "it is not a JSON object";
  const auto format = root.find("format");
  if (format == root.end()) return "it has no format";
  if (!format->is_number_unsigned() || format->get<uint64_t>() != QRV_MANIFEST_FORMAT)
    return "its format is not 1";
  const auto algorithm = root.find("algorithm");
  if (algorithm == root.end()) return "it has no algorithm";
  if (!algorithm->is_string() || *algorithm != QRV_MANIFEST_ALGORITHM)
    return std::string("its algorithm is not ") + QRV_MANIFEST_ALGORITHM;
  QRVManifest read;
  const auto archive = root.find("archive");
  if (archive == root.end()) return "it has no archive";
  if (!archive->is_string() || !BytesOf(archive->get_ref<const std::string&>(), read.archive))
    return "its archive is not a name";
  const auto entries = root.find("entries");
  if (entries == root.end()) return "it has no entries";
  if (!entries->is_array()) return "its entries are not a list";
  // Errors are numbered from one, so a fault at k = 2 reads "entry 3 ...".
  read.entries.resize(entries->size());
  for (size_t k = 0; k < entries->size(); ++k) {
    std::string fault;
    if (!ReadEntry((*entries)[k], read.entries[k], fault))
      return QRVFormat("entry %zu ", k + 1) + fault;
  }
  // Only a manifest that passes every check replaces the caller's; its format keeps the default,
  // which the check has already shown equals the file's.
  manifest = std::move(read);
  return std::string();
}

}  // namespace

std::string QRVManifestPath(const std::string& directory, const std::string& basename) {
  std::string path;
  // For example, directory "out" and basename "a" give "out/a.manifest.json"; an empty directory
  // gives just "a.manifest.json".
  if (!directory.empty()) path = directory + "/";
  return path + basename + QRV_MANIFEST_SUFFIX;
}

std::string QRVManifestText(const QRVManifest& manifest) {
  std::string text = "{\n";
  text += QRVFormat("  \"format\": %d,\n", manifest.format);
  text += "  \"archive\": " + QRVJSONString(manifest.archive) + ",\n";
  text += std::string("  \"algorithm\": \"") + QRV_MANIFEST_ALGORITHM + "\",\n";
  // An empty list stays on one line; otherwise a comma follows each entry but the last, so the
  // text remains valid JSON.
  if (manifest.entries.empty()) {
    text += "  \"entries\": []\n";
  } else {
    text += "  \"entries\": [\n";
    for (size_t k = 0; k < manifest.entries.size(); ++k) {
      text += "    " + EntryText(manifest.entries[k]);
      text += k + 1 < manifest.entries.size() ? ",\n" : "\n";
    }
    text += "  ]\n";
  }
  text += "}\n";
  return text;
}

bool QRVWriteManifest(const std::string& path, const QRVManifest& manifest, bool overwrite) {
  // The name is made up: a link there is never followed, and counts as a file.
  QRVSafeOutput out;
  if (!QRVSafeOpenReporting(path, overwrite, out, QRVNamePolicy::kMadeName)) return false;
  const std::string text = QRVManifestText(manifest);
  // On a short write the output is discarded before reporting, so nothing is committed under
  // `path`.
  if (std::fwrite(text.data(), 1, text.size(), out.stream) != text.size()) {
    QRVSafeDiscard(out);
    QRVErrLine("Error writing output file " + path);
    return false;
  }
  // Committing prints its own message on failure.
  return QRVSafeCommitReporting(out, overwrite, path);
}

bool QRVParseManifest(const std::string& text, const std::string& name, QRVManifest& manifest) {
  const std::string fault = Check(text, manifest);
  if (fault.empty()) return true;
  QRVErrLine("Manifest " + name + " is not valid: " + fault + ".");
  return false;
}

bool QRVReadManifest(const std::string& path, QRVManifest& manifest) {
  FILE* in = QRVOpenNamedInput(path);
  if (in == nullptr) return false;
  std::string text;
  std::string block(kReadBlock, '\0');
  bool tooLarge = false;
  size_t n = 0;
  // Reads until end of file or an error; the size is checked after each block, so at most
  // QRV_MANIFEST_MAX_SIZE plus one block is held before refusing.
  while ((n = std::fread(&block[0], 1, block.size(), in)) > 0) {
    text.append(block, 0, n);
    if (text.size() > QRV_MANIFEST_MAX_SIZE) {
      tooLarge = true;
      break;
    }
  }
  // The error state is taken before fclose, after which the stream can no longer be asked.
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (readFailed) {
    QRVErrLine("Error reading manifest " + path);
    return false;
  }
  if (tooLarge) {
    // The limit is shown in MiB: 64 << 20 shifted right by 20 gives 64.
    QRVErrLine(QRVFormat("Manifest %s is not valid: it is larger than %llu MiB.", path.c_str(),
                         static_cast<unsigned long long>(QRV_MANIFEST_MAX_SIZE >> 20)));
    return false;
  }
  return QRVParseManifest(text, path, manifest);
}

bool QRVIsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 4 keeps the NUL in the set of refused characters; built from the literal alone, the
  // string would end before it.
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}
