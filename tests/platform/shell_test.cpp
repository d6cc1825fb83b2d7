// Mounted volumes and places: the mount table, probes of volumes that may never answer,
// and the parent of a place.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "QtPrinters.h"
#include "browser/FileList.h"
#include "platform/Shell.h"

namespace kv {
namespace {

// Seven of the eight lines parse, so only the garbage line is dropped; pseudo file systems stay in
// the list, and indices follow table order (0 is /proc, 2 is the USB stick).
TEST(MountTable, ParsesEscapesAndLeavesPseudoFileSystemsOut) {
  const QByteArray table =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "30 28 8:17 / /media/usb\\040stick ro,nosuid shared:7 master:2 - vfat /dev/sdb1 ro\n"
      "31 28 0:40 / /home/me/share rw - nfs4 server:/export rw\n"
      "32 28 0:41 / /run/user/1000 rw - tmpfs tmpfs rw\n"
      "33 28 8:33 / /run/media/me/CARD rw - exfat /dev/sdc1 rw\n"
      "34 28 0:42 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "garbage line\n";
  const std::vector<TMountEntry> entries = ParseMountInfo(table);
  ASSERT_EQ(entries.size(), 7u);
  // The \040 in the mount point is the octal escape of a space, decoded here.
  EXPECT_EQ(entries[2].root, "/media/usb stick");
  EXPECT_EQ(entries[2].type, "vfat");
  EXPECT_EQ(entries[2].source, "/dev/sdb1");
  EXPECT_TRUE(entries[2].readOnly);
  EXPECT_FALSE(entries[1].readOnly);
  // The source after the type may itself hold a colon, as an NFS export does.
  EXPECT_EQ(entries[3].source, "server:/export");
  QStringList browsable;
  // Browsability is judged per entry: proc, tmpfs and cgroup2 are left out, while ext4, vfat, nfs4
  // and exfat are kept in table order.
  for (const TMountEntry& entry : entries)
    if (IsBrowsableVolume(entry)) browsable << entry.root;
  EXPECT_EQ(browsable, (QStringList{"/", "/media/usb stick", "/home/me/share", "/run/media/me/CARD"}));
}

// A probe that never answers for one volume until released, as statfs on an
// unreachable network share does.
class HungProbe {
 public:
  QString hung;
  // Answers true at once for any root but hung; for hung it blocks until Release, as a statfs on a
  // dead share would.
  bool operator()(const QString& root) {
    if (root != hung) return true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wakeups and a Release that comes before the wait starts.
    released_.wait(lock, [this] { return free_; });
    return true;
  }
  void Release() {
    {
      // free_ is set under the lock before notify_all, so a waiter checking the predicate cannot
      // miss it.
      std::lock_guard<std::mutex> lock(mutex_);
      free_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

class VolumesTest : public testing::Test {
 protected:
  // TVolumes is one instance for the whole process, so the table, probe and timeout a test set are
  // put back here even when it fails.
  void TearDown() override {
    TVolumes& volumes = TVolumes::Instance();
    volumes.SetMountTable({});
    volumes.SetProbe(nullptr);
    volumes.SetProbeTimeout(TVolumes::kProbeTimeoutMs);
    volumes.Reset();
  }
};

TEST_F(VolumesTest, AVolumeThatDoesNotAnswerIsListedNotReadyAndNeverWaitedFor) {
  QTemporaryDir dir;
  const QString share = dir.path() + "/share";
  QDir(dir.path()).mkdir("share");
  QDir(dir.path()).mkdir("plain");
  // Shared ownership: the lambda handed to TVolumes holds a copy, so the probe lives as long as
  // that lambda does, even past this test body.
  auto probe = std::make_shared<HungProbe>();
  probe->hung = share;
  TVolumes& volumes = TVolumes::Instance();
  volumes.Reset();
  volumes.SetMountTable("28 1 254:0 / / rw - ext4 /dev/vda rw\n" +
                        ("40 28 0:50 / " + share.toUtf8() + " rw - nfs4 server:/export rw\n"));
  volumes.SetProbe([probe](const QString& root) { return (*probe)(root); });
  // After 100 ms without an answer the share should be marked not ready.
  volumes.SetProbeTimeout(100);
  QSignalSpy changed(&volumes, &TVolumes::Changed);

  // The Drives place lists at once from the table, while the probe hangs.
  TFileList list;
  list.CurrentPlace = TShellPlace::Drives();
  QElapsedTimer clock;
  clock.start();
  // Listing must not wait on the hung probe: it returns within a second from the table alone.
  ASSERT_TRUE(list.ListCurrentFolder());
  EXPECT_LT(clock.elapsed(), 1000);
  // One row per table entry: / and the share.
  ASSERT_EQ(list.RowCount(), 2);
  // After the timeout it is not ready: listed, but it cannot be entered, and the
  // folder that holds it lists without touching it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return volumes.OnNotReadyVolume(share); }, 5000));
  EXPECT_GE(changed.count(), 1);
  ASSERT_TRUE(list.ListCurrentFolder());
  const int row = list.Find(share, 0, false);
  ASSERT_GE(row, 0);
  EXPECT_EQ(list.RowText(row, 2), "Volume (not ready)");
  EXPECT_EQ(list.RowText(list.Find("/", 0, false), 2), "Volume");
  // Not ready covers every path under the volume's root, not only the root itself.
  EXPECT_TRUE(volumes.OnNotReadyVolume(share + "/games"));
  EXPECT_FALSE(volumes.OnNotReadyVolume(dir.path() + "/plain"));
  list.CurrentPlace = TShellPlace::Folder(share);
  // Entering a not-ready volume fails at once instead of blocking.
  EXPECT_FALSE(list.ListCurrentFolder());
  list.CurrentPlace = TShellPlace::Folder(dir.path());
  ASSERT_TRUE(list.ListCurrentFolder());
  std::vector<TShellObject> objects;
  ASSERT_TRUE(Shell().Enumerate(TShellPlace::Folder(dir.path()), objects));
  for (const TShellObject& o : objects) {
    // Only the share is flagged, both as not ready and as a volume root; the plain folder beside
    // it is neither.
    EXPECT_EQ(o.notReady, o.path == share) << o.path.toStdString();
    EXPECT_EQ(o.isVolumeRoot, o.path == share) << o.path.toStdString();
  }

  // When it answers at last it is ready again.
  changed.clear();
  probe->Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !volumes.OnNotReadyVolume(share); }, 5000));
  // Becoming ready again is announced once.
  EXPECT_EQ(changed.count(), 1);
  list.CurrentPlace = TShellPlace::Folder(share);
  EXPECT_TRUE(list.ListCurrentFolder());
}

// Parent comes from the path text: one component up, / leads to the Drives place, and Drives has
// no valid parent.
TEST(ShellPlaces, ParentComesFromThePathAlone) {
  EXPECT_EQ(TShellPlace::Folder("/home/me/games").Parent(), TShellPlace::Folder("/home/me"));
  EXPECT_EQ(TShellPlace::Folder("/home").Parent(), TShellPlace::Folder("/"));
  EXPECT_TRUE(TShellPlace::Folder("/").Parent().IsDrives());
  EXPECT_FALSE(TShellPlace::Drives().Parent().IsValid());
}

}  // namespace
}  // namespace kv
