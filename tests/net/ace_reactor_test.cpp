/*
 * Exercises the reactor by registering handlers, removing them and feeding it events by hand, then
 * reading the handlers' counters and the return codes. The calls run on the network thread through
 * OnReactor, while most counters are read back on the test thread once that call has returned. No
 * test waits for real socket traffic: ProcessHandleEvent is called directly with the bits under
 * test. A handler still registered at the end of a check is removed there, since the handlers are
 * locals of the test.
 */
#include <gtest/gtest.h>

#include "tests/net/net_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Strips every event bit and also asks for OnClose. Removing with kAll alone drops the handler
// without telling it.
const IEventHandler::MASK kAllAndClose = IEventHandler::EVENT_BITS_MASK | IEventHandler::CALL_ONCLOSE_MASK;

// Runs a check on the network thread, where the reactor belongs.
void OnReactor(const std::function<void(CACEReactor*)>& check)
{
    // The checks capture test locals by reference and the tests read them straight afterwards, so
    // this must not return before the check has run.
    RunOnThread(NetworkThread(), [&] {
        check(NetworkReactor());
        return 0;
    });
}

}  // namespace

// RV_ERROR_FOUND is no failure here: it says an entry was there and stays with a changed mask.
// Read to read gives RV_OK, read to read|write gives FOUND, taking write away leaves read and
// gives FOUND again, and taking the last bit away gives RV_OK and drops the entry.
TEST(ACEReactorTest, RegistrationReplacesTheMaskAndRemovalStripsBits)
{
    PairHandler h;
    OnReactor([&](CACEReactor* reactor) {
        EXPECT_EQ(RV_OK, reactor->RegisterHandler(&h, kRead));
        EXPECT_EQ(RV_OK, reactor->RegisterHandler(&h, kRead));
        EXPECT_EQ(RV_ERROR_FOUND, reactor->RegisterHandler(&h, kRead | kWrite));
        EXPECT_EQ(RV_ERROR_FOUND, reactor->RemoveHandler(&h, kWrite));
        EXPECT_EQ(RV_OK, reactor->RemoveHandler(&h, kAll));
        EXPECT_EQ(0, h.closes);
        EXPECT_EQ(RV_ERROR_NOT_FOUND, reactor->RemoveHandler(&h, kRead));

        EXPECT_EQ(RV_OK, reactor->RegisterHandler(&h, kRead | kWrite));
        EXPECT_EQ(RV_ERROR_FOUND, reactor->RemoveHandler(&h, kWrite));
        EXPECT_EQ(RV_OK, reactor->RemoveHandler(&h, kAllAndClose));
        EXPECT_EQ(1, h.closes);
        // OnClose gets the bits still registered at removal, not the mask passed in: write was
        // stripped just before, so only read is left.
        EXPECT_EQ(kRead, h.closeMask);
    });
}

TEST(ACEReactorTest, RefusesBadRegistrations)
{
    // Needs no real socket, as the reactor turns the handle number itself down.
    struct OutOfTable : IEventHandler
    {
        OS_HANDLE GetHandle() const override { return 2048; }
    } outOfTable;
    PairHandler h;
    LogCapture log;
    OnReactor([&](CACEReactor* reactor) {
        EXPECT_EQ(RV_ERROR_INVALID_ARG, reactor->RegisterHandler(nullptr, kRead));
        // CLOSE_MASK has no event bit to wait for, so it counts as an empty mask;
        // CALL_ONCLOSE_MASK alone is refused by RemoveHandler for the same reason.
        EXPECT_EQ(RV_ERROR_INVALID_ARG, reactor->RegisterHandler(&h, IEventHandler::CLOSE_MASK));
        EXPECT_EQ(RV_ERROR_INVALID_ARG, reactor->RegisterHandler(&outOfTable, kRead));
        EXPECT_EQ(RV_ERROR_INVALID_ARG, reactor->RemoveHandler(&h, IEventHandler::CALL_ONCLOSE_MASK));
        EXPECT_EQ(RV_OK, reactor->RegisterHandler(&h, kRead));
        EXPECT_EQ(RV_OK, reactor->RemoveHandler(&h, kWrite));  // nothing registered to strip
        reactor->RemoveHandler(&h, kAll);
    });
    // One from the CLOSE_MASK registration and one from the CALL_ONCLOSE_MASK removal. The null
    // handler came with a proper mask and adds none.
    EXPECT_EQ(2u, log.Count("NULL_MASK. inMask="));
    EXPECT_EQ(1u, log.Count("inFd=2048"));
    EXPECT_EQ(1u, log.Count("mask is equal. inMask=8"));
}

TEST(ACEReactorTest, AnotherHandlerTakesOverADescriptorSilently)
{
    PairHandler first;
    // Reports a descriptor that belongs to another handler, so that both compete for the same
    // reactor entry.
    struct SameFd : PairHandler
    {
        explicit SameFd(OS_HANDLE fd) : m_fd(fd) {}
        OS_HANDLE GetHandle() const override { return m_fd; }
        OS_HANDLE m_fd;
    } second(first.GetHandle());
    OnReactor([&](CACEReactor* reactor) {
        EXPECT_EQ(RV_OK, reactor->RegisterHandler(&first, kRead));
        // FOUND again means the entry was changed: the descriptor now leads to second, and first
        // is dropped without an OnClose.
        EXPECT_EQ(RV_ERROR_FOUND, reactor->RegisterHandler(&second, kRead));
        reactor->ProcessHandleEvent(first.GetHandle(), kRead, 0, FALSE);
        EXPECT_EQ(0, first.inputs);
        EXPECT_EQ(1, second.inputs);
        reactor->RemoveHandler(&second, kAll);
    });
    EXPECT_EQ(0, first.closes);
}

// Read and write are raised in one event, which shows whether a result from OnInput stops the
// OnOutput that follows.
TEST(ACEReactorTest, DispatchFollowsTheCallbackResults)
{
    struct Case
    {
        int inputResult;
        int outputs;
        int closes;
        int dispatch;
    };
    // With 0 and with -2 the output callback still runs and the handler stays registered. With -1
    // output is skipped, OnClose runs once and the dispatch returns RV_ERROR_FAILURE.
    for (const Case& c : {Case{0, 1, 0, RV_OK}, Case{-2, 1, 0, RV_OK}, Case{-1, 0, 1, RV_ERROR_FAILURE}}) {
        PairHandler h;
        h.onInput = [&] { return c.inputResult; };
        OnReactor([&](CACEReactor* reactor) {
            reactor->RegisterHandler(&h, kRead | kWrite);
            EXPECT_EQ(c.dispatch, reactor->ProcessHandleEvent(h.GetHandle(), kRead | kWrite, 0, FALSE));
            EXPECT_EQ(c.outputs, h.outputs) << "OnInput " << c.inputResult;
            EXPECT_EQ(c.closes, h.closes) << "OnInput " << c.inputResult;
            // A failed handler is gone; the others are still registered.
            EXPECT_EQ(c.closes ? RV_ERROR_NOT_FOUND : RV_OK, reactor->RemoveHandler(&h, kAll));
        });
    }
}

// The callback removes its own registration and then returns -1. The dispatch still reports the
// failure, but must notice that the entry is gone and leave OnClose alone.
TEST(ACEReactorTest, HandlerThatRemovedItselfIsNotClosedAgain)
{
    PairHandler h;
    h.onInput = [&] {
        NetworkReactor()->RemoveHandler(&h, kAll);
        return -1;
    };
    OnReactor([&](CACEReactor* reactor) {
        reactor->RegisterHandler(&h, kRead);
        EXPECT_EQ(RV_ERROR_FAILURE, reactor->ProcessHandleEvent(h.GetHandle(), kRead, 0, FALSE));
    });
    EXPECT_EQ(0, h.closes);
}

// A close bit overrides the read bit raised with it, so OnInput is not called. OnClose is given
// the whole registered mask, read|write, rather than the bits of the event.
TEST(ACEReactorTest, CloseEventCallsOnlyOnClose)
{
    PairHandler h;
    OnReactor([&](CACEReactor* reactor) {
        reactor->RegisterHandler(&h, kRead | kWrite);
        reactor->ProcessHandleEvent(h.GetHandle(), IEventHandler::CLOSE_MASK | kRead, RV_ERROR_NETWORK_SOCKET_CLOSE, FALSE);
        EXPECT_EQ(RV_ERROR_NOT_FOUND, reactor->RemoveHandler(&h, kAll));
    });
    EXPECT_EQ(0, h.inputs);
    EXPECT_EQ(1, h.closes);
    EXPECT_EQ(kRead | kWrite, h.closeMask);
}

TEST(ACEReactorTest, UnregisteredBitsWarnUnlessNotified)
{
    PairHandler h;
    LogCapture log;
    OnReactor([&](CACEReactor* reactor) {
        reactor->RegisterHandler(&h, IEventHandler::CONNECT_MASK);
        // The last argument decides only about the warning: TRUE keeps quiet about a bit that was
        // not registered, FALSE logs it. Neither call reaches a callback.
        reactor->ProcessHandleEvent(h.GetHandle(), kRead, 0, TRUE);
        EXPECT_EQ(0u, log.Count("mask not registered"));
        reactor->ProcessHandleEvent(h.GetHandle(), kRead, 0, FALSE);
        EXPECT_EQ(1u, log.Count("mask not registered. fd="));
        reactor->RemoveHandler(&h, kAll);
    });
    EXPECT_EQ(0, h.inputs + h.outputs + h.closes);
}
