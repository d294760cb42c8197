/*
 * Writes the archive into a growable libzip memory source, closes it to produce the bytes, then
 * reopens the same source and copies them out.
 */
#include "support/zip_maker.h"

#include <sys/stat.h>
#include <zip.h>

#include <stdexcept>

namespace vk::test {

std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("zip_open_from_source");
  // zip_close gives up the archive's reference to the source; this extra one keeps the buffer
  // readable afterwards, until zip_source_free at the end.
  zip_source_keep(buffer);
  for (const auto& e : entries) {
    zip_source_t* data = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    zip_int64_t index = e.name.ends_with('/') && e.bytes.empty() && !e.symlink
                            ? zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW)
                            : zip_file_add(z, e.name.c_str(), data, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("zip add");
    // zip_file_add takes over `data`, but zip_dir_add never receives it, so an entry such as "a/"
    // frees it here.
    if (e.name.ends_with('/') && e.bytes.empty() && !e.symlink) zip_source_free(data);
    if (e.symlink) {
      // The Unix mode belongs in the upper 16 bits of the attributes.
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

}  // namespace vk::test
