// The archive layer against real archives written at test time: zips by libzip (and
// the zip tool for split zips), tars, 7z and single compressed files by libarchive's
// writer and zlib, all from the shared sample files.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <tuple>

#include "TestSupport.h"
#include "formats/archive/ArchiveReader.h"
#include "model/CRC32.h"

using namespace kv;

namespace {

// ---------------------------------------------------------------------------------
// Files

std::string Fixture(const std::string& relative) {
  const TDataBuffer bytes = kvtest::ReadFixture(relative);
  return std::string(bytes.begin(), bytes.end());
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

uint32_t Crc(const std::string& s) { return Crc32OfBuffer(s.data(), s.size()); }

QStringList FolderContents(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

std::string In(const QTemporaryDir& dir, const std::string& name) { return dir.path().toStdString() + "/" + name; }

std::vector<std::string> Names(const TArchiveListing& listing) {
  std::vector<std::string> names;
  for (const auto& e : listing.entries) names.push_back(e.name);
  return names;
}

const TArchiveEntry* Find(const TArchiveListing& listing, const std::string& name) {
  for (const auto& e : listing.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// ---------------------------------------------------------------------------------
// Archive builders

// An entry to write: a file, a folder or a link.
struct TItem {
  enum Type { File, Folder, Symlink, Hardlink };
  TItem(std::string n, std::string b = {}, Type t = File, std::string linkTarget = {}, int permissions = 0644)
      : name(std::move(n)), bytes(std::move(b)), type(t), target(std::move(linkTarget)), perm(permissions) {}
  std::string name;
  std::string bytes;
  Type type = File;
  std::string target;  // of a link
  int perm = 0644;
};

// The sample entries most archives below hold.
std::vector<TItem> Samples() {
  return {{"action.tap", Fixture("tape/action.tap")},
          {"screentest.tap", Fixture("tape/screentest.tap")},
          {"snap/p48k.z80", Fixture("snapshot/p48k.z80")},
          {"Fuller Box & Orator Demonstration.tzx", Fixture("tape/Fuller Box & Orator Demonstration.tzx")}};
}

constexpr time_t kStamp = 1700000000;  // an even second: DOS stamps keep two-second steps

struct TZipItem {
  std::string name;
  std::string bytes;
  bool folder = false;
  int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
  int system = -1;  // external attributes of this host, when given
  uint32_t attributes = 0;
};

// Writes a zip with libzip; the test fails when libzip refuses.
void MakeZip(const std::string& path, const std::vector<TZipItem>& items) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr) << error;
  for (const TZipItem& item : items) {
    zip_int64_t index;
    if (item.folder) {
      index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(za, item.bytes.data(), item.bytes.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(za, item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (index < 0) zip_source_free(source);
    }
    ASSERT_GE(index, 0) << item.name << ": " << zip_strerror(za);
    const auto at = static_cast<zip_uint64_t>(index);
    ASSERT_EQ(zip_file_set_mtime(za, at, kStamp, 0), 0);
    if (!item.folder) {
      ASSERT_EQ(zip_set_file_compression(za, at, item.method, 0), 0);
    }
    if (item.system >= 0) {
      ASSERT_EQ(zip_file_set_external_attributes(za, at, 0, static_cast<zip_uint8_t>(item.system), item.attributes), 0);
    }
    if (item.encrypted) {
      const bool aes = zip_encryption_method_supported(ZIP_EM_AES_256, 1);
      ASSERT_EQ(zip_file_set_encryption(za, at, aes ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE, "pw"), 0);
    }
  }
  ASSERT_EQ(zip_close(za), 0) << zip_strerror(za);
}

std::vector<TZipItem> ZipItems(const std::vector<TItem>& items) {
  std::vector<TZipItem> out;
  for (const TItem& i : items) out.push_back({i.name, i.bytes});
  return out;
}

// Writes an archive with libarchive's writer: a format code and the filters from the
// format outwards (ARCHIVE_FORMAT_RAW takes a single file entry).
void MakeArchive(const std::string& path, int format, const std::vector<int>& filters,
                 const std::vector<TItem>& items) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format(a, format), ARCHIVE_OK) << archive_error_string(a);
  for (int f : filters) ASSERT_EQ(archive_write_add_filter(a, f), ARCHIVE_OK) << archive_error_string(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
  for (const TItem& item : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, item.name.c_str());
    archive_entry_set_mtime(e, kStamp, 0);
    archive_entry_set_perm(e, static_cast<mode_t>(item.perm));
    switch (item.type) {
      case TItem::File:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.bytes.size()));
        break;
      case TItem::Folder: archive_entry_set_filetype(e, AE_IFDIR); break;
      case TItem::Symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, item.target.c_str());
        break;
      case TItem::Hardlink:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, item.target.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << item.name << ": " << archive_error_string(a);
    if (item.type == TItem::File && !item.bytes.empty()) {
      ASSERT_EQ(archive_write_data(a, item.bytes.data(), item.bytes.size()),
                static_cast<la_ssize_t>(item.bytes.size()));
    }
    archive_entry_free(e);
  }
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
}

// A gzip file written by zlib (with the original name in its header, as gzip does).
void MakeGzip(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb9");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) {
    ASSERT_EQ(gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  }
  ASSERT_EQ(gzclose(f), Z_OK);
}

// The bytes of a self-extracting zip: a program in front of an ordinary zip, whose
// offsets still count from the zip's own start.
std::string ProgramStub() { return "MZ" + RandomBytes(3000, 11); }

// ---------------------------------------------------------------------------------
// Checks

// The listing holds exactly the items as files, with their sizes and CRC32s, and
// each one comes out as its bytes.
void ExpectItems(const std::string& path, const TArchiveListing& listing, const std::vector<TItem>& items) {
  ASSERT_EQ(listing.entries.size(), items.size()) << listing.error;
  for (size_t i = 0; i < items.size(); ++i) {
    const TArchiveEntry& e = listing.entries[i];
    SCOPED_TRACE(items[i].name);
    EXPECT_EQ(e.name, items[i].name);
    EXPECT_EQ(e.size, static_cast<int64_t>(items[i].bytes.size()));
    EXPECT_TRUE(e.hasCrc);
    EXPECT_EQ(e.crc, Crc(items[i].bytes));
    EXPECT_FALSE(e.directory);
    EXPECT_FALSE(e.link);
    EXPECT_FALSE(e.encrypted);
    std::string bytes, why;
    EXPECT_EQ(ExtractArchiveEntry(path, items[i].name, bytes, &why), acOk) << why;
    EXPECT_TRUE(bytes == items[i].bytes);
  }
}

// ---------------------------------------------------------------------------------

struct TKindCase {
  std::string file;
  std::string kind;
  bool storedCrc;  // the CRC32 comes without decompressing
  std::function<void(const std::string& path, const std::vector<TItem>& items)> make;
  bool single = false;  // one compressed file: the items are the first sample only
};

std::vector<TKindCase> KindCases() {
  auto tar = [](int format, std::vector<int> filters) {
    return [format, filters](const std::string& path, const std::vector<TItem>& items) {
      MakeArchive(path, format, filters, items);
    };
  };
  auto zip = [](const std::string& path, const std::vector<TItem>& items) { MakeZip(path, ZipItems(items)); };
  return {
      {"games.zip", "ZIP", true, zip},
      {"games.jar", "ZIP", true, zip},
      {"games.exe", "ZIP", false,
       [](const std::string& path, const std::vector<TItem>& items) {
         MakeZip(path + ".zip", ZipItems(items));
         WriteAll(path, ProgramStub() + ReadAll(path + ".zip"));
         std::remove((path + ".zip").c_str());
       }},
      {"games.tar", "TAR", false, tar(ARCHIVE_FORMAT_TAR_USTAR, {})},
      {"games-pax.tar", "TAR", false, tar(ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE, {})},
      {"games-gnu.tar", "TAR", false, tar(ARCHIVE_FORMAT_TAR_GNUTAR, {})},
      {"games.tar.gz", "TAR.GZ", false, tar(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP})},
      {"games.tgz", "TAR.GZ", false, tar(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {ARCHIVE_FILTER_GZIP})},
      {"games.tar.bz2", "TAR.BZ2", false, tar(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_BZIP2})},
      {"games.tbz", "TAR.BZ2", false, tar(ARCHIVE_FORMAT_TAR_GNUTAR, {ARCHIVE_FILTER_BZIP2})},
      {"games.tar.xz", "TAR.XZ", false, tar(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_XZ})},
      {"games.7z", "7-ZIP", false, tar(ARCHIVE_FORMAT_7ZIP, {})},
      {"games.uue", "TAR.UUE", false, tar(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_UU})},
      {"games.tar.gz.uue", "TAR.GZ.UUE", false,
       tar(ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_UU})},
      {"action.tap.gz", "GZIP", true,
       [](const std::string& path, const std::vector<TItem>& items) { MakeGzip(path, items[0].bytes); }, true},
      {"action.tap.bz2", "BZIP2", false, tar(ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_BZIP2}), true},
      {"action.tap.xz", "XZ", false, tar(ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_XZ}), true},
      {"action.tap.uue", "UUE", false, tar(ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_UU}), true},
  };
}

}  // namespace

// Every kind lists the samples in order with sizes and CRC32s equal to the samples'
// own, each sample comes out byte for byte, and without computeMissingCrc only the
// kinds that keep a CRC32 (zip through libzip, a gzip trailer) show one.
TEST(ArchiveKinds, ListAndExtractEveryKind) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const TKindCase& c : KindCases()) {
    SCOPED_TRACE(c.file);
    std::vector<TItem> items = Samples();
    if (c.single) items = {{"action.tap", items[0].bytes}};
    const std::string path = In(dir, c.file);
    c.make(path, items);
    if (testing::Test::HasFatalFailure()) return;

    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(listing.code, acOk) << listing.error;
    EXPECT_EQ(listing.kind, c.kind);
    ExpectItems(path, listing, items);

    const TArchiveListing quick = ListArchive(path, {}, false);
    ASSERT_EQ(quick.entries.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(quick.entries[i].hasCrc, c.storedCrc) << items[i].name;
      if (c.storedCrc) {
        EXPECT_EQ(quick.entries[i].crc, Crc(items[i].bytes));
      }
    }
  }
}

// Stamps as each kind keeps them: tar and 7z in UTC seconds, zip as a DOS stamp that
// libzip reads back in local time, gzip from its header.
TEST(ArchiveKinds, ModificationStamps) {
  QTemporaryDir dir;
  const std::vector<TItem> items = {{"action.tap", Fixture("tape/action.tap")}};
  MakeZip(In(dir, "a.zip"), ZipItems(items));
  MakeArchive(In(dir, "a.tar.gz"), ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, items);
  MakeArchive(In(dir, "a.7z"), ARCHIVE_FORMAT_7ZIP, {}, items);
  for (const char* name : {"a.zip", "a.tar.gz", "a.7z"}) {
    const TArchiveListing listing = ListArchive(In(dir, name));
    ASSERT_EQ(listing.entries.size(), 1u) << name;
    EXPECT_TRUE(listing.entries[0].hasModified) << name;
    EXPECT_EQ(listing.entries[0].modified, kStamp) << name;
  }
  // A zero DOS stamp is no date: time and date are four bytes at offset 10 of the
  // local header and at offset 12 of the central directory's header.
  {
    std::string zip = ReadAll(In(dir, "a.zip"));
    const size_t local = zip.find(std::string("PK\x03\x04", 4)), central = zip.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    zip.replace(local + 10, 4, 4, '\0');
    zip.replace(central + 12, 4, 4, '\0');
    WriteAll(In(dir, "zero.zip"), zip);
    const TArchiveListing listing = ListArchive(In(dir, "zero.zip"));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_FALSE(listing.entries[0].hasModified);
  }
  // zlib stamps no time when it is not told one: no usable stamp. The stamp is the
  // header's four bytes after the method and flags.
  const std::string gz = In(dir, "a.tap.gz");
  MakeGzip(gz, items[0].bytes);
  EXPECT_FALSE(ListArchive(gz).entries.at(0).hasModified);
  std::string bytes = ReadAll(gz);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(static_cast<uint32_t>(kStamp) >> (8 * i));
  WriteAll(gz, bytes);
  const TArchiveListing stamped = ListArchive(gz);
  ASSERT_EQ(stamped.entries.size(), 1u);
  EXPECT_TRUE(stamped.entries[0].hasModified);
  EXPECT_EQ(stamped.entries[0].modified, kStamp);
}

// A zip split into volumes (NAME.z01 ... NAME.zip) is read across all of them from the last.
TEST(ArchiveKinds, SplitZipMadeByTheZipTool) {
  const QString zipTool = QStandardPaths::findExecutable("zip");
  if (zipTool.isEmpty()) GTEST_SKIP() << "no zip tool on this machine";
  QTemporaryDir dir;
  const std::string big = Fixture("snapshot/7threality.sna") + Fixture("snapshot/p128.sna") + RandomBytes(150000, 5);
  const std::vector<TItem> items = {{"big.bin", big}, {"action.tap", Fixture("tape/action.tap")}};
  for (const TItem& i : items) WriteAll(In(dir, i.name), i.bytes);
  QProcess zip;
  zip.setWorkingDirectory(dir.path());
  zip.start(zipTool, {"-q", "-s", "64k", "split.zip", "big.bin", "action.tap"});
  ASSERT_TRUE(zip.waitForFinished(30000));
  ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
  ASSERT_TRUE(QFile::exists(dir.filePath("split.z01")));
  ASSERT_TRUE(QFile::exists(dir.filePath("split.z02")));

  const std::string path = In(dir, "split.zip");
  const TArchiveListing listing = ListArchive(path);
  EXPECT_EQ(listing.code, acOk) << listing.error;
  EXPECT_EQ(listing.kind, "ZIP");
  ExpectItems(path, listing, items);
}

// Fields libzip gives: DOS attribute bits, the Unix mode of the owner's write bit, a
// link, a folder, stored and deflated sizes.
TEST(ZipFields, AttributesLinksFoldersAndSizes) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/action.tap");
  const std::string path = In(dir, "fields.zip");
  MakeZip(path, {
                    {"dos.tap", tap, false, ZIP_CM_STORE, false, ZIP_OPSYS_DOS, 0x27},
                    {"ntfs.tap", tap, false, ZIP_CM_DEFLATE, false, ZIP_OPSYS_WINDOWS_NTFS, 0x20},
                    {"readonly.tap", tap, false, ZIP_CM_DEFLATE, false, ZIP_OPSYS_UNIX, (S_IFREG | 0444u) << 16},
                    {"writable.tap", tap, false, ZIP_CM_DEFLATE, false, ZIP_OPSYS_UNIX, (S_IFREG | 0644u) << 16},
                    {"link.tap", "action.tap", false, ZIP_CM_STORE, false, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16},
                    {"games/", "", true},
                    {"dosfolder", "", false, ZIP_CM_STORE, false, ZIP_OPSYS_DOS, 0x10},
                });
  const TArchiveListing listing = ListArchive(path);
  ASSERT_EQ(listing.code, acOk) << listing.error;
  EXPECT_EQ(Names(listing), (std::vector<std::string>{"dos.tap", "ntfs.tap", "readonly.tap", "writable.tap",
                                                      "link.tap", "games/", "dosfolder/"}));
  struct Expect {
    std::string name;
    uint32_t attributes;
    bool link, directory;
  };
  for (const Expect& x : std::vector<Expect>{{"dos.tap", eaReadOnly | eaHidden | eaSystem | eaArchive, false, false},
                                             {"ntfs.tap", eaArchive, false, false},
                                             {"readonly.tap", eaReadOnly, false, false},
                                             {"writable.tap", 0, false, false},
                                             {"link.tap", 0, true, false},
                                             {"games/", 0, false, true},
                                             {"dosfolder/", 0, false, true}}) {
    const TArchiveEntry* e = Find(listing, x.name);
    ASSERT_NE(e, nullptr) << x.name;
    EXPECT_EQ(e->attributes, x.attributes) << x.name;
    EXPECT_EQ(e->link, x.link) << x.name;
    EXPECT_EQ(e->directory, x.directory) << x.name;
  }
  EXPECT_EQ(Find(listing, "dos.tap")->packedSize, static_cast<int64_t>(tap.size()));
  EXPECT_LT(Find(listing, "ntfs.tap")->packedSize, static_cast<int64_t>(tap.size()));
  EXPECT_EQ(Find(listing, "ntfs.tap")->size, static_cast<int64_t>(tap.size()));

  std::string bytes, why;
  EXPECT_EQ(ExtractArchiveEntry(path, "link.tap", bytes, &why), acFailure);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ExtractArchiveEntry(path, "games/", bytes, &why), acFailure);
  EXPECT_EQ(ExtractArchiveEntry(path, "dosfolder/", bytes, &why), acFailure);
  EXPECT_EQ(ExtractArchiveEntry(path, "games", bytes, &why), acNothing);
  EXPECT_EQ(ExtractArchiveEntry(path, "DOS.TAP", bytes, &why), acNothing) << "names are compared exactly";
  EXPECT_EQ(ExtractArchiveEntry(path, "dos.tap", bytes, &why), acOk) << why;
  EXPECT_TRUE(bytes == tap);
}

// The straight reading of a plain zip's directory lists what libzip lists (but for
// the times), and leaves every zip it cannot read as surely to libzip.
TEST(ZipFields, ThePlainDirectoryReadsAsLibzipListsIt) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/action.tap");
  const std::string fields = In(dir, "fields.zip");
  MakeZip(fields, {
                      {"dos.tap", tap, false, ZIP_CM_STORE, false, ZIP_OPSYS_DOS, 0x27},
                      {"ntfs.tap", tap, false, ZIP_CM_DEFLATE, false, ZIP_OPSYS_WINDOWS_NTFS, 0x20},
                      {"readonly.tap", tap, false, ZIP_CM_DEFLATE, false, ZIP_OPSYS_UNIX, (S_IFREG | 0444u) << 16},
                      {"link.tap", "action.tap", false, ZIP_CM_STORE, false, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16},
                      {"games/", "", true},
                      {"games/in a folder.tap", tap},
                      {"dosfolder", "", false, ZIP_CM_STORE, false, ZIP_OPSYS_DOS, 0x10},
                  });
  // With a comment at its end.
  const std::string commented = In(dir, "commented.zip");
  MakeZip(commented, {{"one.tap", tap}});
  {
    int error = 0;
    zip_t* za = zip_open(commented.c_str(), 0, &error);
    ASSERT_NE(za, nullptr);
    const std::string comment = "a comment, as archivers write them";
    ASSERT_EQ(zip_set_archive_comment(za, comment.data(), static_cast<zip_uint16_t>(comment.size())), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  for (const std::string& path : {fields, commented}) {
    SCOPED_TRACE(path);
    const TArchiveListing expected = ListArchive(path);
    ASSERT_EQ(expected.code, acOk);
    TArchiveListing direct;
    ASSERT_TRUE(ListPlainZipQuickly(path, {}, direct));
    EXPECT_EQ(direct.kind, "ZIP");
    ASSERT_EQ(Names(direct), Names(expected));
    for (size_t i = 0; i < expected.entries.size(); ++i) {
      const TArchiveEntry &a = direct.entries[i], &b = expected.entries[i];
      EXPECT_EQ(std::tie(a.size, a.packedSize, a.crc, a.hasCrc, a.attributes, a.encrypted, a.directory, a.link),
                std::tie(b.size, b.packedSize, b.crc, b.hasCrc, b.attributes, b.encrypted, b.directory, b.link))
          << a.name;
    }
    // The filter leaves entries out as ListArchive's does.
    TArchiveListing filtered;
    ASSERT_TRUE(ListPlainZipQuickly(path, [](const std::string& name) { return name.find("dos") == 0; }, filtered));
    EXPECT_EQ(Names(filtered), Names(ListArchive(path, [](const std::string& name) { return name.find("dos") == 0; })));
  }

  // Left to libzip: a name outside ASCII, bytes before the zip (a self-extractor), a
  // directory cut short, a file that is no zip.
  const std::string named = In(dir, "named.zip");
  MakeZip(named, {{"\xc3\xa9t\xc3\xa9.tap", tap}});
  std::string bytes;
  {
    std::ifstream in(commented, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto write = [&](const std::string& name, const std::string& content) {
    const std::string path = In(dir, name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
  const std::string prefixed = write("prefixed.zip", "MZ stub" + bytes);
  const std::string cut = write("cut.zip", bytes.substr(0, bytes.size() - 40) + bytes.substr(bytes.size() - 22 - 22));
  for (const std::string& path : {named, prefixed, cut, Fixture("tape/action.tap")}) {
    TArchiveListing untouched;
    untouched.kind = "unchanged";
    EXPECT_FALSE(ListPlainZipQuickly(path, {}, untouched)) << path;
    EXPECT_EQ(untouched.kind, "unchanged");
  }
}

// An encrypted entry is listed (with the CRC32 zip keeps for it) but never taken
// out; the entries beside it are.
TEST(ZipFields, EncryptedEntryIsListedButNotTakenOut) {
  if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1) && !zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1))
    GTEST_SKIP() << "this libzip cannot encrypt";
  QTemporaryDir dir;
  const std::string path = In(dir, "secret.zip");
  const std::string tap = Fixture("tape/screentest.tap");
  MakeZip(path, {{"secret.tap", tap, false, ZIP_CM_DEFLATE, true}, {"open.tap", tap}});
  const TArchiveListing listing = ListArchive(path);
  ASSERT_EQ(listing.code, acOk) << listing.error;
  ASSERT_EQ(listing.entries.size(), 2u);
  const TArchiveEntry& secret = listing.entries[0];
  EXPECT_TRUE(secret.encrypted);
  EXPECT_EQ(secret.size, static_cast<int64_t>(tap.size()));
  // Traditional encryption and WinZip AES version 1 keep the CRC32; AES version 2
  // leaves the field 0, which is then no CRC32.
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
  zip_discard(za);
  EXPECT_EQ(secret.hasCrc, st.crc != 0);
  if (secret.hasCrc) {
    EXPECT_EQ(secret.crc, Crc(tap));
  }
  EXPECT_FALSE(listing.entries[1].encrypted);

  std::string bytes, why;
  EXPECT_EQ(ExtractArchiveEntry(path, "secret.tap", bytes, &why), acPassword);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(ExtractArchiveEntry(path, "open.tap", bytes, &why), acOk) << why;
  EXPECT_TRUE(bytes == tap);
}

// Archives whose directory is encrypted: nothing can be listed, and the code says why.
TEST(ArchiveDamage, EncryptedDirectoryAsksForPassword) {
  QTemporaryDir dir;
  // RAR 4: the marker, then a main header with the "headers encrypted" flag (0x80)
  // and its CRC16 (the low half of the CRC32 of the header after the CRC field).
  std::string main("\x73\x80\x00\x0D\x00\x00\x00\x00\x00\x00\x00", 11);
  const uint32_t headerCrc = Crc(main);
  std::string rar = std::string("Rar!\x1A\x07\x00", 7) + static_cast<char>(headerCrc & 0xFF) +
                    static_cast<char>((headerCrc >> 8) & 0xFF) + main + std::string(64, '\0');
  WriteAll(In(dir, "secret.rar"), rar);

  // 7z: the header is itself packed by an AES coder (id 06 F1 07 01).
  const std::string packed = RandomBytes(32, 3);
  const std::string next("\x17\x06\x00\x01\x09\x20\x00\x07\x0B\x01\x00\x01\x24\x06\xF1\x07\x01\x02\x13\x00\x0C\x20\x00\x00",
                         24);
  auto le = [](uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  const std::string start = le(packed.size(), 8) + le(next.size(), 8) + le(Crc(next), 4);
  WriteAll(In(dir, "secret.7z"), std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + le(Crc(start), 4) + start + packed + next);

  for (const char* name : {"secret.rar", "secret.7z"}) {
    const TArchiveListing listing = ListArchive(In(dir, name));
    EXPECT_EQ(listing.code, acPassword) << name << ": " << listing.error;
    EXPECT_TRUE(listing.entries.empty()) << name;
    std::string bytes;
    EXPECT_EQ(ExtractArchiveEntry(In(dir, name), "anything", bytes), acPassword) << name;
  }
}

// The filter decides which entries are listed, through libzip and libarchive alike;
// the CRC32 of a kept entry is still its own after others were skipped.
TEST(ArchiveListing, KeepFilterLeavesEntriesOut) {
  QTemporaryDir dir;
  const std::vector<TItem> items = Samples();
  MakeZip(In(dir, "games.zip"), ZipItems(items));
  MakeArchive(In(dir, "games.tar.gz"), ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, items);
  const TEntryFilter taps = [](const std::string& name) { return WildcardMatch("*.tap", name); };
  for (const char* name : {"games.zip", "games.tar.gz"}) {
    const TArchiveListing listing = ListArchive(In(dir, name), taps);
    EXPECT_EQ(listing.code, acOk) << name;
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"action.tap", "screentest.tap"})) << name;
    EXPECT_EQ(listing.entries.at(1).crc, Crc(items[1].bytes)) << name;
  }
}

// Names that would lead out of a folder are data: listed as stored, taken out into
// memory, nothing written anywhere.
TEST(ArchiveHostile, NamesAreDataOnly) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/screentest.tap");
  const std::vector<std::string> names = {"../../evil.tap", "/abs/evil.tap", "C:\\evil.tap", "a\\..\\b.tap"};
  std::vector<TItem> items;
  for (const auto& n : names) items.push_back({n, tap});
  MakeZip(In(dir, "evil.zip"), ZipItems(items));
  MakeArchive(In(dir, "evil.tar"), ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}, items);
  const QStringList before = FolderContents(dir);
  for (const char* archiveName : {"evil.zip", "evil.tar"}) {
    SCOPED_TRACE(archiveName);
    const TArchiveListing listing = ListArchive(In(dir, archiveName));
    EXPECT_EQ(listing.code, acOk) << listing.error;
    EXPECT_EQ(Names(listing), names);
    for (const auto& n : names) {
      std::string bytes;
      EXPECT_EQ(ExtractArchiveEntry(In(dir, archiveName), n, bytes), acOk) << n;
      EXPECT_TRUE(bytes == tap) << n;
    }
  }
  EXPECT_EQ(FolderContents(dir), before);
  EXPECT_FALSE(QFile::exists(dir.path() + "/../evil.tap"));
  EXPECT_FALSE(QFile::exists("/abs/evil.tap"));
}

// Names come as UTF-8 whatever the archive holds: a zip name without the UTF-8 flag
// is read as code page 437, bytes that are no UTF-8 become U+FFFD; the listed name is
// the one that takes the entry out.
TEST(ArchiveHostile, NamesBecomeUtf8) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/screentest.tap");
  const std::string zipPath = In(dir, "dos.zip");
  {
    int error = 0;
    zip_t* za = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    zip_source_t* source = zip_source_buffer(za, tap.data(), tap.size(), 0);
    ASSERT_GE(zip_file_add(za, "M\x81LLER.TAP", source, ZIP_FL_ENC_CP437), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  const std::string tarPath = In(dir, "names.tar");
  MakeArchive(tarPath, ARCHIVE_FORMAT_TAR_USTAR, {}, {{"caf\xC3\xA9.tap", tap}, {"bad\xFF\xFE.tap", tap}});
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  for (const Case& c : std::vector<Case>{{zipPath, {"M\xC3\xBCLLER.TAP"}},
                                         {tarPath, {"caf\xC3\xA9.tap", "bad\xEF\xBF\xBD\xEF\xBF\xBD.tap"}}}) {
    const TArchiveListing listing = ListArchive(c.path);
    EXPECT_EQ(listing.code, acOk) << listing.error;
    EXPECT_EQ(Names(listing), c.names);
    for (const std::string& name : c.names) {
      std::string bytes;
      EXPECT_EQ(ExtractArchiveEntry(c.path, name, bytes), acOk) << name;
      EXPECT_TRUE(bytes == tap);
    }
  }
}

// Symbolic and hard links in a tar are listed as links and never taken out; the file
// they point at is.
TEST(ArchiveHostile, TarLinksAreListedNotFollowed) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/action.tap");
  const std::string path = In(dir, "links.tar.gz");
  MakeArchive(path, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {ARCHIVE_FILTER_GZIP},
              {{"action.tap", tap},
               {"soft.tap", "", TItem::Symlink, "action.tap"},
               {"hard.tap", "", TItem::Hardlink, "action.tap"},
               {"outside.tap", "", TItem::Symlink, "/etc/passwd"}});
  const TArchiveListing listing = ListArchive(path);
  ASSERT_EQ(listing.code, acOk) << listing.error;
  ASSERT_EQ(Names(listing), (std::vector<std::string>{"action.tap", "soft.tap", "hard.tap", "outside.tap"}));
  EXPECT_FALSE(listing.entries[0].link);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(listing.entries[i].link) << listing.entries[i].name;
    EXPECT_FALSE(listing.entries[i].hasCrc) << listing.entries[i].name;
    std::string bytes, why;
    EXPECT_EQ(ExtractArchiveEntry(path, listing.entries[i].name, bytes, &why), acFailure) << listing.entries[i].name;
    EXPECT_TRUE(bytes.empty());
  }
  std::string bytes;
  EXPECT_EQ(ExtractArchiveEntry(path, "action.tap", bytes), acOk);
  EXPECT_TRUE(bytes == tap);
}

// Entries beyond kMaxEntrySize: never decompressed into memory, refused as too big,
// and the entries after them still listed with their CRC32.
TEST(ArchiveHostile, EntriesOverTheSizeLimit) {
  QTemporaryDir dir;
  const std::string zeros(static_cast<size_t>(kMaxEntrySize) + 1024 * 1024, '\0');
  const std::string tap = Fixture("tape/screentest.tap");
  MakeZip(In(dir, "big.zip"), {{"big.bin", zeros}, {"after.tap", tap}});
  MakeArchive(In(dir, "big.tar.gz"), ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP},
              {{"big.bin", zeros}, {"after.tap", tap}});
  for (const char* name : {"big.zip", "big.tar.gz"}) {
    SCOPED_TRACE(name);
    const auto started = std::chrono::steady_clock::now();
    const TArchiveListing listing = ListArchive(In(dir, name));
    ASSERT_EQ(listing.code, acOk) << listing.error;
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].size, static_cast<int64_t>(zeros.size()));
    EXPECT_EQ(listing.entries[1].crc, Crc(tap));
    EXPECT_TRUE(listing.entries[1].hasCrc);
    std::string bytes, why;
    EXPECT_EQ(ExtractArchiveEntry(In(dir, name), "big.bin", bytes, &why), acFailure);
    EXPECT_NE(why.find("too big"), std::string::npos) << why;
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(ExtractArchiveEntry(In(dir, name), "after.tap", bytes, &why), acOk) << why;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // The zip keeps the big entry's CRC32; tar has none, and it is not computed.
  EXPECT_TRUE(ListArchive(In(dir, "big.zip")).entries[0].hasCrc);
  EXPECT_FALSE(ListArchive(In(dir, "big.tar.gz")).entries[0].hasCrc);

  // A gzip whose trailer claims a small size: the data itself is cut at the limit.
  const std::string gz = In(dir, "lying.bin.gz");
  MakeGzip(gz, std::string(zeros.size(), 'Z'));
  std::string bytes = ReadAll(gz);
  bytes[bytes.size() - 4] = 100;
  bytes[bytes.size() - 3] = bytes[bytes.size() - 2] = bytes[bytes.size() - 1] = 0;
  WriteAll(gz, bytes);
  std::string out, why;
  EXPECT_EQ(ExtractArchiveEntry(gz, "lying.bin", out, &why), acFailure);
  EXPECT_NE(why.find("too big"), std::string::npos) << why;
}

// A compressed stream declares its dictionary in its header, and the decoder takes
// that much memory before reading anything: xz and lzip files declaring more than any
// real file needs are refused, the others read as usual.
TEST(ArchiveHostile, HugeDictionariesAreRefused) {
  QTemporaryDir dir;
  const std::vector<TItem> items = {{"action.tap", Fixture("tape/action.tap")}};
  // xz: the block header after the 12-byte stream header is a size byte, flags, the
  // LZMA2 filter (21 01 and the dictionary code), padding and its CRC32.
  auto xzWithDictionary = [&](const std::string& name, uint8_t code) {
    const std::string path = In(dir, name);
    MakeArchive(path, ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_XZ}, items);
    std::string xz = ReadAll(path);
    const size_t header = 12, length = (static_cast<uint8_t>(xz[header]) + 1) * 4;
    EXPECT_EQ(xz.substr(header + 2, 2), std::string("\x21\x01", 2));
    xz[header + 4] = static_cast<char>(code);
    const uint32_t crc = Crc(xz.substr(header, length - 4));
    for (int i = 0; i < 4; ++i) xz[header + length - 4 + i] = static_cast<char>(crc >> (8 * i));
    WriteAll(path, xz);
    return path;
  };
  // lzip: "LZIP", the version, then the dictionary code.
  auto lzipWithDictionary = [&](const std::string& name, uint8_t code) {
    const std::string path = In(dir, name);
    MakeArchive(path, ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_LZIP}, items);
    std::string lz = ReadAll(path);
    lz[5] = static_cast<char>(code);
    WriteAll(path, lz);
    return path;
  };
  struct Case {
    std::string path;
    bool refused;
  };
  const std::vector<Case> cases = {
      {xzWithDictionary("small.tar.xz", 16), false},  // 1 MiB
      {xzWithDictionary("preset.tar.xz", 30), false},  // 64 MiB, the largest preset
      {xzWithDictionary("huge.tar.xz", 37), true},     // 1.5 GiB
      {lzipWithDictionary("small.tar.lz", 20), false},  // 1 MiB
      {lzipWithDictionary("huge.tar.lz", 29), true},    // 512 MiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TArchiveListing listing = ListArchive(c.path);
    std::string bytes, why;
    const int code = ExtractArchiveEntry(c.path, "action.tap", bytes, &why);
    if (c.refused) {
      EXPECT_EQ(listing.code, acFailure);
      EXPECT_TRUE(listing.entries.empty());
      EXPECT_NE(listing.error.find("memory"), std::string::npos) << listing.error;
      EXPECT_EQ(code, acFailure);
      EXPECT_FALSE(CanRenameArchiveEntries(c.path));
    } else {
      EXPECT_EQ(listing.code, acOk) << listing.error;
      EXPECT_EQ(Names(listing), std::vector<std::string>{"action.tap"});
      EXPECT_EQ(code, acOk) << why;
      EXPECT_TRUE(bytes == items[0].bytes);
    }
  }
}

// Cut archives list what comes before the cut and fail; nothing crashes.
TEST(ArchiveDamage, TruncatedArchivesKeepWhatWasRead) {
  QTemporaryDir dir;
  const std::vector<TItem> items = Samples();
  const std::string zipPath = In(dir, "whole.zip");
  MakeZip(zipPath, ZipItems(items));
  const std::string zip = ReadAll(zipPath);
  const std::string tgzPath = In(dir, "whole.tar.gz");
  // Incompressible data, so that a cut in the file is a cut in the same entry of the tar.
  const std::vector<TItem> noisy = {{"first.tap", items[0].bytes}, {"noise.bin", RandomBytes(200000, 9)},
                                    {"last.tap", items[1].bytes}};
  MakeArchive(tgzPath, ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, noisy);
  const std::string tgz = ReadAll(tgzPath);

  // Cuts: inside the second entry's data (just before the third local header), and
  // halfway through the central directory (after every entry's data).
  const std::string local("PK\x03\x04", 4);
  const size_t second = zip.find(local, 1);
  const size_t third = zip.find(local, second + 1);
  const size_t directoryStart = zip.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(third, std::string::npos);
  ASSERT_NE(directoryStart, std::string::npos);
  struct Cut {
    std::string name;
    std::string bytes;
    size_t atLeast, atMost;  // entries listed
  };
  const std::vector<Cut> cuts = {
      {"data.zip", zip.substr(0, third - 50), 1, 2},
      {"directory.zip", zip.substr(0, (directoryStart + zip.size()) / 2), 4, 4},
      {"cut.tar.gz", tgz.substr(0, tgz.size() / 2), 1, 2},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    const std::string path = In(dir, c.name);
    WriteAll(path, c.bytes);
    for (bool crc : {true, false}) {
      const TArchiveListing listing = ListArchive(path, {}, crc);
      EXPECT_EQ(listing.code, acFailure);
      EXPECT_FALSE(listing.error.empty());
      EXPECT_GE(listing.entries.size(), c.atLeast);
      EXPECT_LE(listing.entries.size(), c.atMost);
    }
    const TArchiveListing listing = ListArchive(path);
    if (listing.entries.empty()) continue;
    const std::string first = listing.entries[0].name;
    std::string bytes;
    EXPECT_EQ(ExtractArchiveEntry(path, first, bytes), acOk) << first;
    EXPECT_EQ(Crc(bytes), listing.entries[0].crc);
  }
  // An entry cut short does not come out.
  std::string bytes;
  EXPECT_EQ(ExtractArchiveEntry(In(dir, "cut.tar.gz"), "noise.bin", bytes), acFailure);
  EXPECT_TRUE(bytes.empty());
}

// A small tar in a gzip, bzip2 or xz file cut after two whole entries: libarchive's
// filters give nothing of the data they were decoding when their input ends, so these
// are read by decoders that hand out what they decoded. The entries before the damage
// are listed with their CRC32 and can be taken out; the listing says it is damaged.
TEST(ArchiveDamage, CompressedTarsCutShortListTheEntriesBeforeTheDamage) {
  struct Case {
    const char* name;
    int filter;
    const char* options;
    size_t entrySize, entries;
    int cutPercent;
  };
  // bzip2 decodes whole blocks only: its blocks are made small (100 KB) and its entries
  // reach over several of them.
  const Case cases[] = {{"small.tar.gz", ARCHIVE_FILTER_GZIP, nullptr, 15000, 3, 75},
                        {"small.tar.xz", ARCHIVE_FILTER_XZ, nullptr, 15000, 3, 75},
                        {"blocks.tar.bz2", ARCHIVE_FILTER_BZIP2, "bzip2:compression-level=1", 40000, 8, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    std::vector<TItem> items;
    for (size_t i = 0; i < c.entries; ++i) items.push_back({"entry" + std::to_string(i) + ".tap", RandomBytes(c.entrySize, 3 + static_cast<int>(i))});
    const std::string whole = In(dir, std::string("whole-") + c.name);
    {
      archive* a = archive_write_new();
      ASSERT_EQ(archive_write_set_format(a, ARCHIVE_FORMAT_TAR_USTAR), ARCHIVE_OK);
      ASSERT_EQ(archive_write_add_filter(a, c.filter), ARCHIVE_OK);
      if (c.options) {
        ASSERT_EQ(archive_write_set_options(a, c.options), ARCHIVE_OK) << archive_error_string(a);
      }
      ASSERT_EQ(archive_write_open_filename(a, whole.c_str()), ARCHIVE_OK);
      for (const TItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(item.bytes.size()));
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(a, item.bytes.data(), item.bytes.size()), static_cast<la_ssize_t>(item.bytes.size()));
        archive_entry_free(e);
      }
      archive_write_close(a);
      archive_write_free(a);
    }
    const TArchiveListing full = ListArchive(whole);
    ASSERT_EQ(full.code, acOk) << full.error;
    ASSERT_EQ(full.entries.size(), c.entries);
    const std::string bytes = ReadAll(whole);
    const std::string path = In(dir, c.name);
    WriteAll(path, bytes.substr(0, bytes.size() * c.cutPercent / 100));
    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(listing.code, acFailure);
    EXPECT_NE(listing.error.find("damaged"), std::string::npos) << listing.error;
    ASSERT_GE(listing.entries.size(), 2u);
    ASSERT_LE(listing.entries.size(), c.entries);
    // The entry the cut went through is listed without a CRC32, or not at all.
    const TArchiveEntry& last = listing.entries.back();
    EXPECT_FALSE(last.hasCrc && listing.entries.size() == c.entries);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(listing.entries[i].name, items[i].name);
      EXPECT_TRUE(listing.entries[i].hasCrc);
      EXPECT_EQ(listing.entries[i].crc, Crc(items[i].bytes)) << i;
    }
    std::string out;
    EXPECT_EQ(ExtractArchiveEntry(path, items[1].name, out), acOk);
    EXPECT_TRUE(out == items[1].bytes);
  }
}

// Data that does not match its CRC32: listed (zip keeps the CRC32), not taken out.
TEST(ArchiveDamage, CrcErrorsFailExtraction) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/action.tap");
  const std::string zipPath = In(dir, "bad.zip");
  MakeZip(zipPath, {{"action.tap", tap, false, ZIP_CM_STORE}});
  std::string zip = ReadAll(zipPath);
  const size_t at = zip.find(tap.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  zip[at + 1000] ^= 0x55;
  WriteAll(zipPath, zip);

  const std::string gzPath = In(dir, "bad.tap.gz");
  MakeGzip(gzPath, tap);
  std::string gz = ReadAll(gzPath);
  gz[gz.size() - 8] ^= 0x01;  // the CRC32 of the trailer
  WriteAll(gzPath, gz);

  for (const auto& [path, name] : {std::pair{zipPath, "action.tap"}, std::pair{gzPath, "bad.tap"}}) {
    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(listing.code, acOk) << listing.error;
    EXPECT_EQ(Names(listing), std::vector<std::string>{name});
    std::string bytes, why;
    EXPECT_EQ(ExtractArchiveEntry(path, name, bytes, &why), acFailure) << path;
    EXPECT_TRUE(bytes.empty());
  }
}

// Files that are no archive (or no file) list nothing and fail.
TEST(ArchiveHostile, NotArchives) {
  QTemporaryDir dir;
  const std::string text = "This is a text file.\nIt is not compressed.\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"random.zip", RandomBytes(5000, 1)},
      {"random.7z", RandomBytes(5000, 2)},
      {"random.rar", RandomBytes(5000, 3)},
      {"random.tar.bz2", RandomBytes(5000, 4)},
      {"text.gz", text},
      {"text.tap.bz2", text},
      {"empty.zip", ""},
      {"empty.gz", ""},
      {"game.arj", std::string("\x60\xEA\x2A\x00", 4) + RandomBytes(300, 6)},
      {"game.zoo", std::string("ZOO 2.10 Archive.\x1A\x00\x00\xDC\xA7\xC4\xFD", 24) + RandomBytes(300, 7)},
      {"zip-magic.zip", std::string("PK\x03\x04", 4) + RandomBytes(200, 8)},
  };
  for (const auto& [name, bytes] : files) WriteAll(In(dir, name), bytes);
  QDir(dir.path()).mkdir("folder.zip");
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(In(dir, f.first));
  paths.push_back(In(dir, "folder.zip"));
  paths.push_back(In(dir, "missing.zip"));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(listing.code, acFailure);
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_FALSE(listing.error.empty());
    std::string bytes;
    EXPECT_EQ(ExtractArchiveEntry(path, "game.tap", bytes), acFailure);
    EXPECT_FALSE(CanRenameArchiveEntries(path));
  }
}

// Small odd entries: a zip inside a zip is one entry (never opened), an empty entry
// is listed but cannot be taken out, a folder is listed as one.
TEST(ArchiveHostile, NestedEmptyAndFolderEntries) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/action.tap");
  MakeZip(In(dir, "inner.zip"), {{"inner.tap", tap}});
  const std::string inner = ReadAll(In(dir, "inner.zip"));
  MakeZip(In(dir, "outer.zip"), {{"inner.zip", inner}, {"empty.tap", ""}, {"games/", "", true}});
  MakeArchive(In(dir, "outer.tar"), ARCHIVE_FORMAT_TAR_USTAR, {},
              {{"inner.zip", inner}, {"empty.tap", ""}, {"games", "", TItem::Folder}});
  MakeArchive(In(dir, "outer.7z"), ARCHIVE_FORMAT_7ZIP, {},
              {{"inner.zip", inner}, {"empty.tap", ""}, {"games", "", TItem::Folder}});
  for (const char* name : {"outer.zip", "outer.tar", "outer.7z"}) {
    SCOPED_TRACE(name);
    const std::string path = In(dir, name);
    const TArchiveListing listing = ListArchive(path);
    ASSERT_EQ(listing.code, acOk) << listing.error;
    const TArchiveEntry* nested = Find(listing, "inner.zip");
    const TArchiveEntry* empty = Find(listing, "empty.tap");
    const TArchiveEntry* folder = Find(listing, "games/");
    ASSERT_EQ(listing.entries.size(), 3u);
    ASSERT_TRUE(nested && empty && folder);
    EXPECT_EQ(nested->crc, Crc(inner));
    EXPECT_EQ(empty->size, 0);
    EXPECT_FALSE(empty->directory);
    EXPECT_TRUE(folder->directory);
    std::string bytes, why;
    EXPECT_EQ(ExtractArchiveEntry(path, "inner.zip", bytes), acOk);
    EXPECT_TRUE(bytes == inner);
    EXPECT_EQ(ExtractArchiveEntry(path, "inner.tap", bytes), acNothing);
    EXPECT_EQ(ExtractArchiveEntry(path, "empty.tap", bytes, &why), acFailure);
    EXPECT_NE(why.find("empty"), std::string::npos) << why;
    EXPECT_EQ(ExtractArchiveEntry(path, "games/", bytes), acFailure);
    EXPECT_TRUE(bytes.empty());
  }
  // An empty file compressed on its own holds nothing to list or take out.
  MakeGzip(In(dir, "nothing.tap.gz"), "");
  const TArchiveListing gz = ListArchive(In(dir, "nothing.tap.gz"));
  EXPECT_EQ(gz.code, acFailure);
  EXPECT_TRUE(gz.entries.empty());
  std::string bytes;
  EXPECT_EQ(ExtractArchiveEntry(In(dir, "nothing.tap.gz"), "nothing.tap", bytes), acFailure);
}

// A zip as the last entry of a tar puts a zip end record near the end of the tar: the
// tar is still read as a tar, whether the zip holds entries or none. A file that is
// only an empty zip's end record is an empty zip.
TEST(ArchiveHostile, ZipAtTheEndOfATarIsAnEntry) {
  QTemporaryDir dir;
  const std::string tap = Fixture("tape/action.tap");
  const std::string emptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  MakeZip(In(dir, "inner.zip"), {{"inner.tap", tap}});
  const std::string inner = ReadAll(In(dir, "inner.zip"));
  for (const std::string& zip : {emptyZip, inner}) {
    const std::string path = In(dir, "games.tar");
    MakeArchive(path, ARCHIVE_FORMAT_TAR_USTAR, {}, {{"action.tap", tap}, {"last.zip", zip}});
    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(listing.code, acOk) << listing.error;
    EXPECT_EQ(listing.kind, "TAR");
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"action.tap", "last.zip"}));
    std::string bytes;
    EXPECT_EQ(ExtractArchiveEntry(path, "last.zip", bytes), acOk);
    EXPECT_TRUE(bytes == zip);
    EXPECT_TRUE(CanRenameArchiveEntries(path));
  }
  WriteAll(In(dir, "empty.zip"), emptyZip);
  const TArchiveListing empty = ListArchive(In(dir, "empty.zip"));
  EXPECT_EQ(empty.code, acOk) << empty.error;
  EXPECT_EQ(empty.kind, "ZIP");
  EXPECT_TRUE(empty.entries.empty());
}

// Renaming inside a zip: only the name changes (method, stamp, CRC32 and the other
// entries stay); taken or empty names and missing entries leave the file untouched.
TEST(ArchiveRename, ZipInPlace) {
  QTemporaryDir dir;
  const std::string path = In(dir, "games.zip");
  const std::vector<TItem> items = Samples();
  std::vector<TZipItem> zipItems = ZipItems(items);
  zipItems[1].method = ZIP_CM_STORE;
  MakeZip(path, zipItems);
  ASSERT_TRUE(CanRenameArchiveEntries(path));
  const TArchiveListing before = ListArchive(path);

  const std::string original = ReadAll(path);
  struct Refusal {
    std::string from, to;
    int code;
  };
  for (const Refusal& r : std::vector<Refusal>{{"screentest.tap", "action.tap", acFailure},
                                               {"screentest.tap", "ACTION.TAP", acFailure},  // case alone
                                               {"screentest.tap", "Action.tap", acFailure},
                                               {"screentest.tap", "", acFailure},
                                               {"missing.tap", "new.tap", acNothing},
                                               {"screentest.tap", "screentest.tap", acFailure}}) {
    std::string why;
    EXPECT_EQ(RenameArchiveEntry(path, r.from, r.to, &why), r.code) << r.from << " -> " << r.to;
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(ReadAll(path) == original) << r.from << " -> " << r.to;
  }

  std::string why;
  ASSERT_EQ(RenameArchiveEntry(path, "screentest.tap", "renamed/SCREEN.tap", &why), acOk) << why;
  const TArchiveListing after = ListArchive(path);
  ASSERT_EQ(after.code, acOk);
  ASSERT_EQ(after.entries.size(), before.entries.size());
  for (size_t i = 0; i < after.entries.size(); ++i) {
    const TArchiveEntry& a = after.entries[i];
    const TArchiveEntry& b = before.entries[i];
    EXPECT_EQ(a.name, i == 1 ? std::string("renamed/SCREEN.tap") : b.name);
    EXPECT_EQ(a.crc, b.crc);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.packedSize, b.packedSize);
    EXPECT_EQ(a.modified, b.modified);
  }
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(za, "renamed/SCREEN.tap", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
  ASSERT_EQ(zip_stat(za, "action.tap", 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  zip_discard(za);
  std::string bytes;
  EXPECT_EQ(ExtractArchiveEntry(path, "renamed/SCREEN.tap", bytes), acOk);
  EXPECT_TRUE(bytes == items[1].bytes);
  EXPECT_EQ(FolderContents(dir), QStringList{"games.zip"});
}

// A zip with bytes after its end record (a signature block, a comment shorter than the
// bytes after it) would lose them when written anew: its entries are not renamed, and
// the file stays as it was.
TEST(ArchiveRename, ZipWithBytesAfterItsEndIsLeftAsItIs) {
  QTemporaryDir dir;
  const std::string path = In(dir, "signed.zip");
  MakeZip(path, ZipItems(Samples()));
  std::string bytes = ReadAll(path);
  bytes += "SIGNATURE BLOCK";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string why;
  EXPECT_EQ(RenameArchiveEntry(path, "screentest.tap", "other.tap", &why), acFailure);
  EXPECT_NE(why.find("after its end"), std::string::npos) << why;
  EXPECT_TRUE(ReadAll(path) == bytes);
  // A zip whose comment reaches its end is renamed as usual.
  const std::string commented = In(dir, "commented.zip");
  MakeZip(commented, ZipItems(Samples()));
  int error = 0;
  zip_t* za = zip_open(commented.c_str(), 0, &error);
  ASSERT_NE(za, nullptr);
  const char comment[] = "a comment of the archive";
  ASSERT_EQ(zip_set_archive_comment(za, comment, sizeof comment - 1), 0);
  ASSERT_EQ(zip_close(za), 0);
  EXPECT_EQ(RenameArchiveEntry(commented, "screentest.tap", "other.tap", &why), acOk) << why;
}

// Renaming inside tars (plain and compressed): the archive is written anew and
// replaces the old file, keeping its kind, its permissions and every entry's data; a
// refusal leaves the file byte for byte as it was and no temporary file behind.
TEST(ArchiveRename, TarKindsRewritten) {
  struct Case {
    std::string file, kind;
    int format;
    std::vector<int> filters;
  };
  const std::vector<Case> cases = {
      {"games.tar", "TAR", ARCHIVE_FORMAT_TAR_USTAR, {}},
      {"games.tar.gz", "TAR.GZ", ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE, {ARCHIVE_FILTER_GZIP}},
      {"games.tbz", "TAR.BZ2", ARCHIVE_FORMAT_TAR_GNUTAR, {ARCHIVE_FILTER_BZIP2}},
      {"games.tar.xz", "TAR.XZ", ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_XZ}},
  };
  const std::string longName = std::string(120, 'n') + "/" + std::string(60, 'm') + ".tap";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    QTemporaryDir dir;
    const std::string path = In(dir, c.file);
    std::vector<TItem> items = Samples();
    items.push_back({"link.tap", "", TItem::Hardlink, "screentest.tap"});
    MakeArchive(path, c.format, c.filters, items);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(CanRenameArchiveEntries(path));

    const std::string original = ReadAll(path);
    std::string why;
    EXPECT_EQ(RenameArchiveEntry(path, "screentest.tap", "action.tap", &why), acFailure);
    EXPECT_EQ(RenameArchiveEntry(path, "screentest.tap", "ACTION.TAP", &why), acFailure);
    EXPECT_EQ(RenameArchiveEntry(path, "screentest.tap", "", &why), acFailure);
    EXPECT_EQ(RenameArchiveEntry(path, "nothing.tap", "x.tap", &why), acNothing);
    EXPECT_TRUE(ReadAll(path) == original);
    EXPECT_EQ(FolderContents(dir), QStringList{QString::fromStdString(c.file)});

    struct stat was {};
    ASSERT_EQ(::stat(path.c_str(), &was), 0);
    ASSERT_EQ(RenameArchiveEntry(path, "screentest.tap", longName, &why), acOk) << why;
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, was.st_ino) << "the file is replaced, not rewritten in place";
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderContents(dir), QStringList{QString::fromStdString(c.file)});

    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(listing.code, acOk) << listing.error;
    EXPECT_EQ(listing.kind, c.kind);
    items[1].name = longName;
    items.pop_back();
    EXPECT_EQ(Names(listing), (std::vector<std::string>{items[0].name, longName, items[2].name, items[3].name,
                                                        "link.tap"}));
    ASSERT_EQ(listing.entries.size(), 5u);
    TArchiveListing files = listing;
    files.entries.pop_back();
    ExpectItems(path, files, items);
    for (const auto& e : listing.entries) EXPECT_EQ(e.modified, kStamp) << e.name;
    // The hard link follows the entry it points at.
    ::archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_tar(a);
    ASSERT_EQ(archive_read_open_filename(a, path.c_str(), 10240), ARCHIVE_OK);
    archive_entry* e = nullptr;
    std::string target;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
      if (archive_entry_hardlink(e)) target = archive_entry_hardlink(e);
    archive_read_free(a);
    EXPECT_EQ(target, longName);
  }
}

// Several entries renamed in one writing: names may pass from one entry to another, and
// a set of renames that does not hold together changes nothing.
TEST(ArchiveRename, SeveralEntriesInOneWriting) {
  for (const std::string file : {"games.zip", "games.tar.gz"}) {
    SCOPED_TRACE(file);
    QTemporaryDir dir;
    const std::string path = In(dir, file);
    const std::vector<TItem> items = Samples();
    if (file == "games.zip") MakeZip(path, ZipItems(items));
    else MakeArchive(path, ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE, {ARCHIVE_FILTER_GZIP}, items);
    const std::string original = ReadAll(path);
    const struct {
      const char* what;
      std::vector<TEntryRename> renames;
      int code;
    } refusals[] = {
        {"two entries to one name", {{"action.tap", "x.tap"}, {"screentest.tap", "X.TAP"}}, acFailure},
        {"onto an entry that stays", {{"action.tap", "SNAP/P48K.Z80"}}, acFailure},
        {"one entry twice", {{"action.tap", "x.tap"}, {"action.tap", "y.tap"}}, acFailure},
        {"an entry that is not there", {{"action.tap", "x.tap"}, {"none.tap", "y.tap"}}, acNothing},
    };
    for (const auto& r : refusals) {
      std::string why;
      EXPECT_EQ(RenameArchiveEntries(path, r.renames, &why), r.code) << r.what;
      EXPECT_FALSE(why.empty()) << r.what;
      EXPECT_TRUE(ReadAll(path) == original) << r.what;
    }
    std::string why;
    ASSERT_EQ(RenameArchiveEntries(path, {{"action.tap", "screentest.tap"}, {"screentest.tap", "action.tap"},
                                          {"snap/p48k.z80", "snap/Pyjamarama.z80"}},
                                   &why),
              acOk)
        << why;
    const TArchiveListing listing = ListArchive(path);
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"screentest.tap", "action.tap", "snap/Pyjamarama.z80",
                                                        items[3].name}));
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"screentest.tap", items[0].bytes}, {"action.tap", items[1].bytes}, {"snap/Pyjamarama.z80", items[2].bytes}}) {
      std::string read;
      EXPECT_EQ(ExtractArchiveEntry(path, name, read), acOk) << name;
      EXPECT_TRUE(read == bytes) << name;
    }
    EXPECT_EQ(FolderContents(dir), QStringList{QString::fromStdString(file)});
  }
}

// Renaming through a symbolic link changes the archive it points at and leaves the
// link a link.
TEST(ArchiveRename, ThroughALinkTheLinkStays) {
  QTemporaryDir dir;
  const std::vector<TItem> items = Samples();
  MakeZip(In(dir, "games.zip"), ZipItems(items));
  MakeArchive(In(dir, "games.tar.gz"), ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_GZIP}, items);
  for (const char* name : {"games.zip", "games.tar.gz"}) {
    SCOPED_TRACE(name);
    const std::string link = In(dir, std::string("link-") + name);
    ASSERT_EQ(::symlink(name, link.c_str()), 0);
    std::string why;
    ASSERT_EQ(RenameArchiveEntry(link, "action.tap", "renamed.tap", &why), acOk) << why;
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ListArchive(In(dir, name)).entries.at(0).name, "renamed.tap");
  }
  EXPECT_EQ(FolderContents(dir).size(), 4);
}

// Kinds other than zip and tar cannot be edited; neither can a self-extracting zip,
// whose program libzip would drop when it writes the zip anew.
TEST(ArchiveRename, OtherKindsCannotBeEdited) {
  QTemporaryDir dir;
  const std::vector<TItem> items = Samples();
  MakeArchive(In(dir, "games.7z"), ARCHIVE_FORMAT_7ZIP, {}, items);
  MakeArchive(In(dir, "games.uue"), ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_UU}, items);
  MakeGzip(In(dir, "action.tap.gz"), items[0].bytes);
  MakeZip(In(dir, "plain.zip"), ZipItems(items));
  WriteAll(In(dir, "games.exe"), ProgramStub() + ReadAll(In(dir, "plain.zip")));
  for (const auto& [name, entry] : std::vector<std::pair<std::string, std::string>>{
           {"games.7z", "action.tap"}, {"games.uue", "action.tap"}, {"action.tap.gz", "action.tap"},
           {"games.exe", "action.tap"}}) {
    SCOPED_TRACE(name);
    const std::string path = In(dir, name);
    EXPECT_FALSE(CanRenameArchiveEntries(path));
    const std::string original = ReadAll(path);
    std::string why;
    EXPECT_EQ(RenameArchiveEntry(path, entry, "other.tap", &why), acFailure);
    EXPECT_NE(why.find("cannot be edited"), std::string::npos) << why;
    EXPECT_TRUE(ReadAll(path) == original);
  }
}

TEST(Wildcards, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "README", true},        {"*.*", "game.tap", true},       {"*.*", "", true},
      {"*", "anything.at.all", true}, {"*", "", true},                 {"", "", true},
      {"", "a", false},               {"*.tap", "GAME.TAP", true},     {"*.TAP", "game.tap", true},
      {"*.tap", "game.tap.gz", false}, {"*.tap", "game.tzx", false},   {"game?.tap", "game1.tap", true},
      {"game?.tap", "game.tap", false}, {"game?.tap", "game12.tap", false}, {"g*e*.t?p", "gameone.tap", true},
      {"*a*b*c", "xaxbxcxc", true},   {"*a*b*c", "xaxbxcx", false},    {"a*", "A", true},
      {"*.z80", "snap/p48k.z80", true}, {" *.tap", "x.tap", false},    {"*.tap ", "x.tap", false},
      {"?.tap", "\xC3\xA9.tap", true}, {"??.tap", "\xC3\xA9.tap", false}, {"[ab].tap", "a.tap", false},
      {"[ab].tap", "[ab].tap", true}, {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}
