#include "compiled_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "bytes.h"
#include "export_target.h"
#include "language.h"
#include "script_tree.h"
#include "text_forms.h"
#include "user_dialogs.h"

namespace kovo {

namespace {

// Offsets within a 400-byte record.
constexpr size_t kOffVersion = 0, kOffIndex = 4, kOffCaption = 8, kOffKind = 129,
                 kOffVar = 132, kOffLin = 280;

// Offsets within a 376-byte version-3 record and its 124-byte variable image.
constexpr size_t kOff3Var = 132, kOff3Lin = 256;

}  // namespace

int LineNesting::depth_of(int32_t index) const {
  if (index >= 0 && size_t(index) < dense_.size()) return dense_[size_t(index)];
  const auto it = depth_.find(index);
  return it == depth_.end() ? kNotKept : it->second;
}

void LineNesting::set_depth(int32_t index, int depth) {
  if (index >= 0 && size_t(index) < dense_.size())
    dense_[size_t(index)] = depth;
  else
    depth_[index] = depth;
}

bool LineNesting::keep(const ScriptRecord& r, std::vector<std::string>& messages) {
  int depth = 0;
  if (!r.is_variable) {
    const int parent = depth_of(r.lin.padre);
    if (parent == kNotKept) {
      messages.push_back("Record " + std::to_string(r.index) + ": command line whose parent record " +
                         std::to_string(r.lin.padre) + " is not in the file before it, line dropped");
      return false;
    }
    depth = parent + 1;
    if (depth > kMaxLineDepth) {
      messages.push_back("Record " + std::to_string(r.index) + ": command line nested deeper than " +
                         std::to_string(kMaxLineDepth) + " blocks, line dropped");
      return false;
    }
  }
  set_depth(r.index, depth);
  return true;
}

namespace {

// The one layout of a record, written into zeroed room of kVxsRecordSize bytes: a
// variable when `var` is given, else the command line `lin`.
void encode_record_into(uint8_t* out, int32_t index, std::string_view caption, const c_var* var,
                        const c_lin* lin) {
  put_u8(out + kOffVersion, kScriptFileVersion);
  put_i32(out + kOffIndex, index);
  put_short_string(out + kOffCaption, caption, kCaptionMax);
  put_u8(out + kOffKind, var ? 0 : 1);
  if (var)
    encode_var(*var, out + kOffVar);
  else
    encode_lin(*lin, out + kOffLin);
}

// Read back; the image of the other kind is left empty, and the caption is read only
// when asked for (the server's loader has no use for it).
void decode_record_into(const uint8_t* in, ScriptRecord& r, bool with_caption) {
  r.index = get_i32(in + kOffIndex);
  if (with_caption) r.caption = get_short_string(in + kOffCaption, kCaptionMax);
  r.is_variable = in[kOffKind] == 0;
  if (r.is_variable) {
    r.var = decode_var(in + kOffVar);
    r.lin = c_lin{};
  } else {
    r.lin = decode_lin(in + kOffLin);
    r.var = c_var{};
  }
}

}  // namespace

VxsRecordBytes encode_vxs_record(const ScriptRecord& r) {
  VxsRecordBytes out{};
  encode_record_into(out.data(), r.index, r.caption, r.is_variable ? &r.var : nullptr, &r.lin);
  return out;
}

ScriptRecord decode_vxs_record(const uint8_t* in) {
  ScriptRecord r;
  decode_record_into(in, r, true);
  return r;
}

ScriptFileContents parse_compiled_script(std::span<const uint8_t> bytes) {
  ScriptFileContents c;
  c.version = bytes.empty() ? 0 : bytes[0];
  const size_t whole = bytes.size() / kVxsRecordSize;
  LineNesting nesting;
  nesting.reserve(whole);
  c.records.reserve(whole);
  for (size_t k = 0; k < whole; ++k) {
    ScriptRecord r = decode_vxs_record(bytes.data() + k * kVxsRecordSize);
    if (!nesting.keep(r, c.messages)) continue;
    c.records.push_back(std::move(r));
  }
  if (bytes.size() % kVxsRecordSize != 0)
    c.error = cut_record_error(bytes.size(), kVxsRecordSize);
  return c;
}

namespace {

// Why a script file of `size` bytes is too large, after "Cannot read <path>: ".
std::string script_size_reason(uint64_t size, size_t record_size) {
  return std::to_string(size) + " bytes, larger than a script can be (at most " +
         std::to_string(kMaxScriptRecords) + " records of " + std::to_string(record_size) +
         " bytes, " + std::to_string(kMaxScriptRecords * record_size) + " bytes)";
}

}  // namespace

std::string cut_record_error(uint64_t size, size_t record_size) {
  return "The file ends inside record " + std::to_string(size / record_size) + ": its length " +
         std::to_string(size) + " is not a whole number of " + std::to_string(record_size) +
         "-byte records";
}

std::string script_file_size_refusal(const std::string& path, uint64_t size, size_t record_size) {
  if (size <= kMaxScriptRecords * record_size) return {};
  return "Cannot read " + path + ": " + script_size_reason(size, record_size);
}

std::string read_script_file(const std::string& path, size_t record_size, std::string* error) {
  return read_file_within(
      path, kMaxScriptRecords * record_size,
      [record_size](uint64_t size) { return script_size_reason(size, record_size); }, error);
}

ScriptFileContents read_compiled_script(const std::string& path) {
  std::string error;
  const std::string data = read_script_file(path, kVxsRecordSize, &error);
  if (!error.empty()) {
    ScriptFileContents c;
    c.error = error;
    return c;
  }
  return parse_compiled_script(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

ScriptFileContents stream_script_records(const std::string& path, size_t record_size,
                                         const std::function<void(size_t count)>& start,
                                         const RecordTaker& take) {
  ScriptFileContents c;
  const ReadableFile file(path, &c.error);
  if (file.fd() < 0) return c;
  const int fd = file.fd();
  c.error = script_file_size_refusal(path, file.size(), record_size);
  if (!c.error.empty()) return c;
  const size_t size = static_cast<size_t>(file.size());
  if (size % record_size != 0) {
    c.error = cut_record_error(size, record_size);
    return c;
  }
  if (start) start(size / record_size);
  // A few hundred records at a time: the file is never held whole.
  std::vector<uint8_t> chunk(record_size * 160);
  size_t filled = 0;
  size_t position = 0;
  bool first = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data() + filled, chunk.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      c.error = "Cannot read " + path + ": " + std::strerror(errno);
      break;
    }
    filled += static_cast<size_t>(n);
    if (first && filled > 0) {
      c.version = chunk[0];
      first = false;
    }
    const size_t whole = filled / record_size;
    c.error = script_file_size_refusal(path, (position + whole) * record_size, record_size);
    if (!c.error.empty()) break;  // it grew past the bound while it was read
    for (size_t k = 0; k < whole; ++k, ++position)
      if (!take(chunk.data() + k * record_size, position, c)) return c;
    const size_t rest = filled - whole * record_size;
    std::memmove(chunk.data(), chunk.data() + whole * record_size, rest);
    filled = rest;
    if (n == 0) break;
  }
  return c;
}

ScriptFileContents stream_compiled_script(const std::string& path,
                                          const std::function<void(const ScriptRecord&)>& fn) {
  LineNesting nesting;
  ScriptRecord r;
  return stream_script_records(
      path, kVxsRecordSize, [&nesting](size_t count) { nesting.reserve(count); },
      [&](const uint8_t* record, size_t, ScriptFileContents& c) {
        decode_record_into(record, r, false);
        if (nesting.keep(r, c.messages)) fn(r);
        return true;
      });
}

std::optional<uint8_t> read_version_byte(const std::string& path, std::string* error) {
  std::string why;
  const ReadableFile file(path, &why);
  if (file.fd() < 0) {
    if (error) *error = why;
    return std::nullopt;
  }
  uint8_t byte = 0;
  ssize_t n;
  do n = ::read(file.fd(), &byte, 1);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (error) *error = "Cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return byte;  // an empty file counts as version 0
}

void build_tree_from_records(const std::vector<ScriptRecord>& records, ScriptTree& tree,
                             VarNames& names) {
  RecordIndexList list;
  for (const ScriptRecord& r : records) {
    if (r.is_variable) {
      c_var v = r.var;
      v.padre = r.index;
      ScriptNode* node = tree.append_variable(v, fit_field(cabecera_var(v), kCaptionMax));
      list.add(node, r.index);
      tree.select(node);
    } else {
      ScriptNode* parent = list.find_node_by_record(r.lin.padre);
      if (!parent) continue;  // parse_compiled_script already dropped these
      c_lin l = r.lin;
      l.padre = r.index;
      ScriptNode* node = tree.append_command(parent, l, r.caption);
      list.add(node, r.index);
      tree.select(node);
    }
  }
  names.actualiza_varnom(tree);
  tree.for_each([&](ScriptNode& node, int32_t) {
    if (!node.is_variable()) node.text = cabecera_var2(node.lin, names);
  });
}

bool open_project_file(const std::string& path, ScriptTree& tree, VarNames& names,
                       UserDialogs& dialogs, const LanguageStrings& lang) {
  std::string error;
  const auto version = read_version_byte(path, &error);
  if (!version) {
    dialogs.message_box(lang[53], error, BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  if (*version != kScriptFileVersion) {
    const std::string text = lang[56] + "\r\n\r\n" + path + "\r\n" + "Version " +
                             std::to_string(*version) + " (Config_KOVO: " + "5" + ")";
    dialogs.message_box(lang[53], text, BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  ScriptFileContents contents = read_compiled_script(path);
  if (!contents.ok()) {
    // Nothing of a damaged file reaches the tree: the user's current script stays.
    dialogs.message_box(lang[53], path + "\r\n" + contents.error, BoxIcon::Error,
                        BoxButtons::Ok, BoxAnswer::Ok);
    return false;
  }
  tree.clear();
  build_tree_from_records(contents.records, tree, names);
  if (!contents.messages.empty()) {
    std::string text = path;
    for (const std::string& m : contents.messages) text += "\r\n" + m;
    dialogs.message_box(lang[53], text, BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok);
  }
  return true;
}

namespace {

// Walks the tree in record order and makes each record where the sink says, in zeroed
// room of kVxsRecordSize bytes: no list of records and no copy of one, so that the
// largest script costs its records only. Nodes of an unconfirmed subtree are counted
// (they keep their positions) but not written, and neither is anything below them.
template <class Sink>
void write_records(ScriptNode& node, int32_t& index, int32_t parent_index, bool parent_written,
                   Sink& sink) {
  const int32_t i = index++;
  const bool written = parent_written && node.active();
  if (written) {
    if (node.parent)
      node.lin.padre = parent_index;
    else
      node.var.padre = 0;
    encode_record_into(sink(), i, node.text, node.parent ? nullptr : &node.var, &node.lin);
  }
  for (auto& child : node.children) write_records(*child, index, i, written, sink);
}

template <class Sink>
void write_records(ScriptTree& tree, Sink&& sink) {
  int32_t index = 0;
  for (auto& v : tree.variables()) write_records(*v, index, 0, true, sink);
}

}  // namespace

std::vector<uint8_t> compiled_script_bytes(ScriptTree& tree) {
  std::vector<uint8_t> out;
  out.reserve(size_t(tree.node_count()) * kVxsRecordSize);
  write_records(tree, [&] {
    out.resize(out.size() + kVxsRecordSize);
    return out.data() + out.size() - kVxsRecordSize;
  });
  return out;
}

void write_compiled_records(ScriptTree& tree, FileReplacer& file) {
  // After a failed write the records are made into scratch room; commit reports it.
  VxsRecordBytes scratch{};
  write_records(tree, [&] {
    uint8_t* rec = file.append_zeros(kVxsRecordSize);
    if (rec) return rec;
    scratch.fill(0);
    return scratch.data();
  });
}

FileOutcome graba(ScriptTree& tree, const std::string& path) {
  FileReplacer file(path);
  write_compiled_records(tree, file);
  return file.commit();
}

std::vector<uint8_t> convert_version3_bytes(std::span<const uint8_t> old_file,
                                            std::string* error) {
  if (old_file.size() % kVxs3RecordSize != 0) {
    if (error) *error = cut_record_error(old_file.size(), kVxs3RecordSize);
    return {};
  }
  std::vector<uint8_t> out;
  out.reserve(old_file.size() / kVxs3RecordSize * kVxsRecordSize);
  for (size_t k = 0; k < old_file.size() / kVxs3RecordSize; ++k) {
    const uint8_t* in = old_file.data() + k * kVxs3RecordSize;
    VxsRecordBytes rec{};
    rec[kOffVersion] = kScriptFileVersion;
    std::copy_n(in + kOffIndex, 4, rec.data() + kOffIndex);
    put_short_string(rec.data() + kOffCaption, get_short_string(in + kOffCaption, kCaptionMax),
                     kCaptionMax);
    rec[kOffKind] = in[kOffKind];
    if (in[kOffKind] != 0)
      std::copy_n(in + kOff3Lin, kLinRecordSize, rec.data() + kOffLin);
    else
      encode_var(decode_var(in + kOff3Var, kVar3ImageLayout), rec.data() + kOffVar);
    out.insert(out.end(), rec.begin(), rec.end());
  }
  if (error) error->clear();
  return out;
}

ConvertResult convert_version3_file(const std::string& path, FileOutcome* problem) {
  FileOutcome unused;
  FileOutcome& out = problem ? *problem : unused;
  out = {};
  std::string err;
  const auto unreadable = [&out, &err] {
    out = FileOutcome::failure(err);
    return ConvertResult::Unreadable;
  };
  const auto version = read_version_byte(path, &err);
  if (!version) return unreadable();
  if (*version != kOldScriptFileVersion) return ConvertResult::WrongVersion;
  struct stat looked {};
  if (::stat(path.c_str(), &looked) != 0) {
    err = "Cannot read " + path + ": " + std::strerror(errno);
    return unreadable();
  }
  const std::string old = read_script_file(path, kVxs3RecordSize, &err);
  if (!err.empty()) return unreadable();
  const std::vector<uint8_t> converted = convert_version3_bytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size()), &err);
  if (!err.empty()) return unreadable();
  // The new file is made beside the old one; the old one is copied to the backup (or that
  // name refused) before the new one takes its place.
  FileReplacer fresh(path);
  if (!fresh.write(converted)) {
    out = fresh.commit();
    return ConvertResult::WriteFailed;
  }
  FileReplacer backup(path + ".bak", looked.st_mode);
  backup.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size()));
  out = backup.commit();
  if (!out.ok) return ConvertResult::WriteFailed;
  out = fresh.commit();
  if (out.ok) return ConvertResult::Converted;
  return out.fault.kind == WriteFault::CannotReplace ? ConvertResult::RenameFailed
                                                     : ConvertResult::WriteFailed;
}

void versiones(UserDialogs& dialogs, const LanguageStrings& lang) {
  const auto path = dialogs.open_file_name(".vxs", "kovo.vxs");
  if (!path) return;
  FileOutcome problem;
  switch (convert_version3_file(*path, &problem)) {
    case ConvertResult::Converted:
      dialogs.message_box(lang[53], lang[113], BoxIcon::None, BoxButtons::Ok, BoxAnswer::Ok);
      break;
    case ConvertResult::WrongVersion:
      dialogs.message_box(lang[53], lang[56], BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
      break;
    case ConvertResult::RenameFailed:
      dialogs.message_box(lang[53], lang[114], BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok);
      break;
    case ConvertResult::Unreadable:
    case ConvertResult::WriteFailed:
      dialogs.message_box(lang[53], write_error_text(lang, problem), BoxIcon::Error,
                          BoxButtons::Ok, BoxAnswer::Ok);
      break;
  }
}

}  // namespace kovo
