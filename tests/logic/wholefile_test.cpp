// Writing a file whole: a plain file is replaced only when everything was
// written; a pipe is written to as it is and stays a pipe.
#include "wholefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "exception.h"
#include "testsupport.h"

namespace {

TEST(WholeFile, AFailedWriteLeavesTheEarlierFileAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath("chart.csv");
  WriteFileBytes(path, "first\n");
  EXPECT_EQ(FileContents(path), "first\n");
  EXPECT_THROW(WriteWholeFile(path,
                              [](QIODevice& file) {
                                file.write("half");
                                return false;
                              }),
               Exception);
  EXPECT_EQ(FileContents(path), "first\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"chart.csv"}) << "no temporary file left";
}

TEST(WholeFile, APipeIsWrittenToAndStaysAPipe) {
  QTemporaryDir dir;
  const QByteArray path = dir.filePath("pipe").toLocal8Bit();
  ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
  const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  WriteWholeFile(QString::fromLocal8Bit(path), [](QIODevice& file) { return file.write("through the pipe\n") == 17; });
  char buffer[64] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 17);
  EXPECT_STREQ(buffer, "through the pipe\n");
  ::close(reader);
  struct stat info {};
  ASSERT_EQ(::stat(path.constData(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced by a file";
}

// A writer that does not look at every write's result (as a CSV writer
// streaming many lines) still gets the device's refusal.
TEST(WholeFile, ADeviceThatRefusesTheBytesIsAnErrorEvenWhenTheWriterPassedItOver) {
  const auto writeIgnoringResults = [](QIODevice& file) {
    file.write(QByteArray(1 << 20, 'x'));  // more than the file buffers: written at once
    return true;
  };
  EXPECT_THROW(WriteWholeFile(QStringLiteral("/dev/full"), writeIgnoringResults), Exception);
  EXPECT_NO_THROW(WriteWholeFile(QStringLiteral("/dev/null"), writeIgnoringResults));
}

}  // namespace
