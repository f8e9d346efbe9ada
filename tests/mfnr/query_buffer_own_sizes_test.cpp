// The node's buffer-query answer is its own work: this program's host
// utility fills the requirements with values of its own, and the answer
// must not depend on them.
#include <gtest/gtest.h>

#include <cstring>

#include "hostinterface/node_utils.h"
#include "nodes/mfnr/buffer_negotiation.h"

namespace {
// Replaces the host's default buffer negotiation with one that writes conspicuous values and
// counts its calls, then runs FillBufferRequirements on one input and one output port. The ports
// start with alignments of their own and the output names a downstream consumer. The expected
// answer is built from those inputs, so a value taken from the host helper would show up in the
// checks.
int g_helperCalls = 0;
}  // namespace

// A host whose default negotiation writes sizes and alignments of its own.
VekResult VekNodeUtils::DefaultBufferNegotiation(VekNodeQueryBufferInfo* info) {
  ++g_helperCalls;
  const BufferSizeRequirement hostChoice = {1, 1, 2, 2, 3, 3, 0, {{4096, 4096}, {4096, 4096}}};
  info->outputOptions->requirement = hostChoice;
  for (uint32_t port = 0; port < info->numInputPorts; ++port) {
    info->inputOptions[port].requirement = hostChoice;
  }
  return VekResultSuccess;
}

namespace {

// Both ports must take the consumer's minimum, maximum and optimum sizes. Each expected alignment
// equals the least common multiple of 512 and what the port held before the call, with 0 adding
// nothing: 64 and 256 give 512, 1536 stays 1536, and 1000 gives 64000. The consumer's own 64, 32
// and 16 all divide 512, so they leave no separate trace in these numbers.
TEST(QueryBufferInfoOwnSizes, ConsumerSizesAndAlignmentDemandWhateverTheHostHelperDoes) {
  BufferSizeRequirement consumer = {16, 8, 8000, 6000, 4000, 3000, 0, {{64, 32}, {64, 16}}};
  OutputPortBufferOptions output;
  std::memset(&output, 0, sizeof(output));
  output.downstream = &consumer;
  output.requirement.alignment[0] = {256, 1000};
  InputPortBufferOptions input;
  std::memset(&input, 0, sizeof(input));
  input.requirement.alignment[0] = {64, 0};
  input.requirement.alignment[1] = {1000, 1536};
  VekNodeQueryBufferInfo info;
  std::memset(&info, 0, sizeof(info));
  info.size = sizeof(info);
  info.outputOptions = &output;
  info.numInputPorts = 1;
  info.inputOptions = &input;

  ASSERT_EQ(vek::mfnr::FillBufferRequirements(info), VekResultSuccess);

  EXPECT_EQ(g_helperCalls, 0);
  for (const BufferSizeRequirement* requirement : {&input.requirement, &output.requirement}) {
    EXPECT_EQ(requirement->minWidth, 16u);
    EXPECT_EQ(requirement->minHeight, 8u);
    EXPECT_EQ(requirement->maxWidth, 8000u);
    EXPECT_EQ(requirement->maxHeight, 6000u);
    EXPECT_EQ(requirement->optWidth, 4000u);
    EXPECT_EQ(requirement->optHeight, 3000u);
  }
  EXPECT_EQ(input.requirement.alignment[0].stride, 512u);
  EXPECT_EQ(input.requirement.alignment[0].scanline, 512u);
  EXPECT_EQ(input.requirement.alignment[1].stride, 64000u);
  EXPECT_EQ(input.requirement.alignment[1].scanline, 1536u);
  EXPECT_EQ(output.requirement.alignment[0].stride, 512u);
  EXPECT_EQ(output.requirement.alignment[0].scanline, 64000u);
  EXPECT_EQ(output.requirement.alignment[1].stride, 512u);
  EXPECT_EQ(output.requirement.alignment[1].scanline, 512u);
}

}  // namespace
