// The three nodes the window tests against the virtual board use, the
// program that swings them, and programming the board by hand, request by
// request, as the Program button would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "programfixture.h"
#include "simwords.h"

struct TBoardNode {
  const char* Name;
  int Bus, Addr;
};

const TBoardNode Nodes[] = {{"Shoulder", 1, 5}, {"Elbow", 2, 9}, {"Wrist", 1, 7}};

// Every node swings between -30 and +30 degrees, `pauseMs` for each half
// swing (with a PWM value to every node of bus 1, address 0, between when
// asked); each half swing reads the positions and measurements of all of them.
inline std::vector<std::uint32_t> SwingAllNodes(std::uint16_t pauseMs, bool toEveryNode = false) {
  std::vector<std::uint32_t> words = {SetCount(0, 60000)};
  for (int pwm : {300, -300}) {
    for (const TBoardNode& n : Nodes) words.push_back(SendPWM(n.Bus, n.Addr, pwm));
    if (toEveryNode) words.push_back(SendPWM(1, 0, pwm / 3));
    words.push_back(Delay(pauseMs));
    for (const TBoardNode& n : Nodes) words.push_back(ReadPos(n.Bus, n.Addr));
    for (const TBoardNode& n : Nodes) words.push_back(ReadMea(n.Bus, n.Addr));
  }
  words.push_back(Goto(0, 1));
  words.push_back(End());
  return words;
}

// What the Program button sends for the nodes and `words`, the board
// reporting what its program reads by itself when `autoReport`; an answer
// spoiled on the line is asked for again.
inline void ProgramBoardByHand(const std::vector<std::uint32_t>& words, bool autoReport = false) {
  TBusConfigBlock config;
  config.PWMRpt = true;
  config.AutoRpt = autoReport;
  std::vector<TPayloadStu> requests = {MakeSetBusConfig(config), MakeErase()};
  for (const TBoardNode& n : Nodes) requests.push_back(MakeAddNode(n.Bus, n.Addr));
  for (std::size_t i = 0; i < words.size(); ++i) requests.push_back(MakeSetInst(static_cast<int>(i), words[i]));
  for (const TPayloadStu& request : requests) {
    TPayloadStu answer;
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) answered = Transact(*CommMod, request, answer, 250);
    ASSERT_TRUE(answered) << int(request.Code());
  }
}
