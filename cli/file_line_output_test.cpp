#include "cli/file_line_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() /
             ("vantry-lines-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
                .string();
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

// Lines of an attempt go into the file after what it held; a new attempt, or a failed download,
// cuts the file back to that point; lines of an earlier attempt that come late are dropped. The
// same whether the file was opened to write at its end or to append.
TEST(FileLineOutput, AnAttemptStartsWhereTheLinesBeganAndAFailureLeavesTheFileAsItWas) {
  for (const int mode : {O_WRONLY, O_WRONLY | O_APPEND}) {
    SCOPED_TRACE(mode);
    TempFile file("before\n");
    const int fd = ::open(file.path().c_str(), mode);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_END);
    cli::FileLineOutput output(fd);
    const auto first = output.restart();
    output.write(first, "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(file.content(), "before\n{\"n\":1}\n{\"n\":2}\n");
    const auto second = output.restart();
    EXPECT_EQ(file.content(), "before\n");
    output.write(first, "{\"late\":true}\n");
    output.write(second, "{\"n\":1}\n");
    output.write(second, "{\"n\":2}\n");
    EXPECT_NO_THROW(output.finish());
    EXPECT_EQ(file.content(), "before\n{\"n\":1}\n{\"n\":2}\n");
    output.abandon();
    EXPECT_EQ(file.content(), "before\n");
    output.write(second, "{\"after\":\"abandon\"}\n");
    EXPECT_EQ(file.content(), "before\n");
    ::close(fd);
  }
}

TEST(FileLineOutput, AFileThatRefusesTheLinesIsAnError) {
  TempFile file("");
  const int fd = ::open(file.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  cli::FileLineOutput output(fd);
  output.write(output.restart(), "{\"n\":1}\n");
  try {
    output.finish();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write the output"), std::string::npos) << e.what();
  }
  ::close(fd);
}

}  // namespace
