// The list file on a real disk that is full (/dev/full): what no in-memory
// disk shows, the host's own short write ending the run. The entry's bytes
// themselves are tested over both machines in unit/catalog_list_test.cpp.
#include <gtest/gtest.h>

#include <memory>

#include "catalog/list_entry.h"
#include "host/host_machine.h"
#include "support/temp_dir.h"

namespace korvo {
namespace {

using testing::TempDir;

TEST(EntryWriterDeathTest, AShortWriteEndsTheRunWith101) {
  TempDir dir;
  host::HostMachine machine;
  dos::Handle handle = -1;
  ASSERT_EQ(machine.createFile("C:\\DEV\\FULL", handle), kOk);
  auto list = std::make_unique<ListFile>(machine, handle, ListStyle{}, false);
  dos::DirEntry entry;
  entry.name = "A.ZIP";
  // The entry's bytes fail at the latest when they leave the buffer.
  EXPECT_EXIT(
      {
        writeListEntry(*list, entry, "A.ZIP", "", "");
        list->flush();
      },
      ::testing::ExitedWithCode(101), "");
}

}  // namespace
}  // namespace korvo
