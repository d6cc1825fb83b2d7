// Mount points told by their device, in a private mount namespace: listed as volumes,
// and the parent of a mount point as the window goes up to it.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/mount.h>

#include "QtPrinters.h"
#include "app/MainWindow.h"
#include "browser/FileList.h"
#include "browser/FileListView.h"
#include "platform/Shell.h"

namespace kv {
namespace {

// Mount points need a file system mounted where the test can see it: the test runs
// itself again in a private user and mount namespace (unshare), where it may mount a
// small tmpfs. Where namespaces are not available the test is skipped.
constexpr char kInNamespace[] = "KV_TEST_IN_MOUNT_NAMESPACE";

TEST(MountPoints, ToldByDeviceWithTheirFolderAsParent) {
  if (qEnvironmentVariableIsSet(kInNamespace)) GTEST_SKIP() << "runs only outside the namespace";
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kInNamespace, "1");
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start("unshare", {"--user", "--map-root-user", "--mount", QFile::symLinkTarget("/proc/self/exe"),
                          "--gtest_filter=MountPoints.InsideAMountNamespace"});
  if (!child.waitForStarted(10000)) GTEST_SKIP() << "unshare is not available";
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString output = QString::fromUtf8(child.readAll());
  if (!output.contains("KV-MOUNTED")) GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
}

TEST(MountPoints, InsideAMountNamespace) {
  if (!qEnvironmentVariableIsSet(kInNamespace)) GTEST_SKIP() << "runs inside a private mount namespace";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = QDir(dir.path()).canonicalPath();
  QDir(root).mkdir("volume");
  QDir(root).mkdir("plain");
  ASSERT_EQ(mount("kv-test", QFile::encodeName(root + "/volume").constData(), "tmpfs", 0, "size=1m"), 0);
  std::printf("KV-MOUNTED\n");
  QDir(root + "/volume").mkdir("games");

  // Listing the folder: the mount point is a volume that goes by its name, the other
  // folder is a folder.
  TFileList list;
  list.CurrentPlace = TShellPlace::Folder(root);
  ASSERT_TRUE(list.ListCurrentFolder());
  const int volume = list.Find("volume", 0, false), plain = list.Find("plain", 0, false);
  ASSERT_GE(volume, 0);
  ASSERT_GE(plain, 0);
  EXPECT_EQ(list.Kind(volume), ik_drive);
  EXPECT_EQ(list.Caption(volume), "volume");
  EXPECT_EQ(list.RowText(volume, 2), "Volume");
  EXPECT_EQ(list.Kind(plain), ik_folder);
  EXPECT_EQ(list.RowText(plain, 2), "Folder");
  // Folders inside the volume are plain folders again.
  list.CurrentPlace = TShellPlace::Folder(root + "/volume");
  ASSERT_TRUE(list.ListCurrentFolder());
  EXPECT_EQ(list.Kind(list.Find("games", 0, false)), ik_folder);

  // The parent of the mount point is the folder that holds it, and "Parent folder"
  // comes back to it with the mount point focused.
  EXPECT_EQ(TShellPlace::Folder(root + "/volume").Parent(), TShellPlace::Folder(root));
  Tmainform window(ParseCommandLine({root + "/volume"}));
  window.show();
  ASSERT_EQ(window.FileList().CurrentPlace, TShellPlace::Folder(root + "/volume"));
  window.Action("FileParentFolderAction")->trigger();
  EXPECT_EQ(window.FileList().CurrentPlace, TShellPlace::Folder(root));
  EXPECT_EQ(window.FileList().Caption(window.ListView().CurrentRow()), "volume");
  umount(QFile::encodeName(root + "/volume").constData());
}

}  // namespace
}  // namespace kv
