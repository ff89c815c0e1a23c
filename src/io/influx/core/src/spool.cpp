#include "influx/spool.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/error_text.h"

namespace influx {
namespace fs = std::filesystem;
namespace {

std::string Name(uint64_t number) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "%012llu.lp", static_cast<unsigned long long>(number));
  return name.data();
}

}  // namespace

Spool::Spool(fs::path folder, uint64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {}

Spool::Put Spool::put(const Batch& batch, std::string& error) {
  if (bytes_ + batch.text.size() > maxBytes_) return Put::Full;
  const Put done = write(batch, next_, error);
  if (done != Put::Stored) return done;
  ++next_;
  files_.push_back({folder_ / Name(next_ - 1), batch.text.size(), batch.lines});
  bytes_ += batch.text.size();
  lines_ += batch.lines;
  return done;
}

Spool::Put Spool::putFront(const Batch& batch, std::string& error) {
  const Put done = write(batch, first_ - 1, error);
  if (done != Put::Stored) return done;
  --first_;
  files_.push_front({folder_ / Name(first_), batch.text.size(), batch.lines});
  bytes_ += batch.text.size();
  lines_ += batch.lines;
  return done;
}

Spool::Put Spool::write(const Batch& batch, uint64_t number, std::string& error) {
  std::error_code code;
  fs::create_directories(folder_, code);
  if (code) {
    error = "cannot create the spool folder '" + folder_.string() + "': " + code.message();
    return Put::Failed;
  }
  const fs::path path = folder_ / Name(number);
  fs::path partial = path;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(batch.text.data(), static_cast<std::streamsize>(batch.text.size()));
    out.flush();
    if (!out) {
      error = "cannot write the spool file '" + partial.string() + "': " + core::ErrorText(errno);
      out.close();
      fs::remove(partial, code);
      return Put::Failed;
    }
  }
  // A whole batch or none: a file appears under its name only when complete.
  fs::rename(partial, path, code);
  if (code) {
    error = "cannot write the spool file '" + path.string() + "': " + code.message();
    fs::remove(partial, code);
    return Put::Failed;
  }
  return Put::Stored;
}

std::optional<Batch> Spool::front(std::string& error) const {
  if (files_.empty()) return std::nullopt;
  const File& file = files_.front();
  std::ifstream in(file.path, std::ios::binary);
  Batch batch{std::string(std::istreambuf_iterator<char>(in), {}), file.lines};
  if (!in.good() && !in.eof()) {
    error = "cannot read the spool file '" + file.path.string() + "'";
    return std::nullopt;
  }
  if (batch.text.size() != file.bytes) {
    error = "the spool file '" + file.path.string() + "' changed on disk";
    return std::nullopt;
  }
  return batch;
}

void Spool::pop() {
  if (files_.empty()) return;
  std::error_code code;
  fs::remove(files_.front().path, code);
  bytes_ -= files_.front().bytes;
  lines_ -= files_.front().lines;
  files_.pop_front();
}

void Spool::removeIfEmpty() {
  std::error_code code;
  if (files_.empty()) fs::remove(folder_, code);  // only an empty folder goes
}

}  // namespace influx
