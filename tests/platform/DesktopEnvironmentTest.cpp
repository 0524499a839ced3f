// The headless desktop's own regression tests: each proves that one real facility the program
// builds on works on this machine — the sound server's virtual microphone, the accessibility
// bus reaching a text field in another process, the Secret Service, XInput2 raw key events for
// keys injected with XTest, and ONNX Runtime running the voice-activity model.

#include "platform/Bundle.h"
#include "support/TestEnvironment.h"
#include "support/XClientConnection.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <onnxruntime_c_api.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <qt6keychain/keychain.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <numbers>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- a. virtual microphone ----------------------------------------------------------------

// Power of `frequencyHz` in the signal (Goertzel).
double goertzelPower(const std::vector<float> &samples, double frequencyHz, double sampleRate)
{
    // The recurrence below acts as a resonator tuned by this one factor, so no sine is computed
    // per sample. For 440 Hz at 48000 samples a second the angle is about 0.0576 and the factor
    // about 1.9967.
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequencyHz / sampleRate);
    double previous = 0, beforePrevious = 0;
    for (float sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The squared magnitude follows from the last two states alone. It isn't divided by the number
    // of samples, so results compare only between runs over equally long signals.
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

TEST(DesktopEnvironment, VirtualMicrophoneDeliversTheSineWrittenIntoItsFifo)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    constexpr int kRate = 48000;
    constexpr int kChannels = 2;
    // Half a second: 24000 frames, which at two channels of 4-byte floats make 192000 bytes to
    // write and to read.
    constexpr int kFrames = kRate / 2;
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};

    // The recorder must be attached before anything is written: the pipe source is only
    // drained while someone records.
    int error = 0;
    std::unique_ptr<pa_simple, decltype(&pa_simple_free)> recorder(
        pa_simple_new(nullptr, "talvenor-test", PA_STREAM_RECORD, "vmic", "recording check", &sampleSpec, nullptr, nullptr, &error),
        pa_simple_free);
    ASSERT_TRUE(recorder) << pa_strerror(error);

    const QByteArray fifo = qgetenv("WD_MIC_FIFO");
    // Opening a FIFO for writing blocks until it has a reader, and a write blocks while the pipe
    // is full. On a thread of its own the writer can wait like that while the test goes on to
    // record.
    std::thread writer([&fifo] {
        std::vector<float> interleaved(size_t(kFrames) * kChannels);
        for (int i = 0; i < kFrames; ++i)
            interleaved[2 * i] = interleaved[2 * i + 1] = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
        const int fd = ::open(fifo.constData(), O_WRONLY);
        if (fd < 0)
            return;
        const char *bytes = reinterpret_cast<const char *>(interleaved.data());
        size_t left = interleaved.size() * sizeof(float);
        // A write may take only part of the data, so the pointer and the rest move on by what was
        // really taken.
        while (left > 0) {
            const ssize_t n = ::write(fd, bytes, left);
            if (n <= 0)
                break;
            bytes += n;
            left -= size_t(n);
        }
        ::close(fd);
    });

    std::vector<float> recorded(size_t(kFrames) * kChannels);
    // Blocks until the whole buffer is filled. Sound that arrives before the tone is recorded as
    // well, so the check below looks for the strongest frequency and doesn't compare samples.
    const int readResult = pa_simple_read(recorder.get(), recorded.data(), recorded.size() * sizeof(float), &error);
    // Joined before the assertion, because a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    writer.join();
    ASSERT_EQ(readResult, 0) << pa_strerror(error);

    std::vector<float> left(kFrames);
    for (int i = 0; i < kFrames; ++i)
        left[i] = recorded[2 * i];
    double bestFrequency = 0, bestPower = -1;
    // Tries 200 to 1000 Hz in steps of 5, so 440 is itself one of the candidates. Half a second of
    // sound tells apart frequencies about 2 Hz from each other, and the tolerance below accepts
    // one step to either side.
    for (double frequency = 200; frequency <= 1000; frequency += 5) {
        const double power = goertzelPower(left, frequency, kRate);
        if (power > bestPower) {
            bestPower = power;
            bestFrequency = frequency;
        }
    }
    EXPECT_NEAR(bestFrequency, 440.0, 5.0);
}

// ---- b. accessibility bus ------------------------------------------------------------------

using AccessiblePtr = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

// Takes over the reference the caller holds; it doesn't add one. Null is fine, as unique_ptr
// doesn't call its deleter for it.
AccessiblePtr adopt(AtspiAccessible *accessible)
{
    return AccessiblePtr(accessible, g_object_unref);
}

// Depth-first search for the object whose state set says FOCUSED.
AccessiblePtr findFocused(AtspiAccessible *node, int depth = 0)
{
    // The starting node has depth 0, so nodes up to twelve levels below it are looked at. The
    // limit also ends the walk if a tree reports itself as its own descendant.
    if (depth > 12)
        return adopt(nullptr);
    std::unique_ptr<AtspiStateSet, decltype(&g_object_unref)> states(atspi_accessible_get_state_set(node), g_object_unref);
    // The node belongs to the caller, whose own pointer drops its reference when the search
    // unwinds. The added reference keeps the result alive beyond that.
    if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
        return adopt(static_cast<AtspiAccessible *>(g_object_ref(node)));
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        AccessiblePtr child = adopt(atspi_accessible_get_child_at_index(node, i, nullptr));
        // The tree belongs to another process and can change during the walk, so a child that was
        // counted may be gone when it is asked for.
        if (!child)
            continue;
        if (AccessiblePtr found = findFocused(child.get(), depth + 1))
            return found;
    }
    return adopt(nullptr);
}

AccessiblePtr findApplication(const QString &name)
{
    // The children of the desktop object are the applications on the accessibility bus. They are
    // listed anew on each call, so a caller that polls sees a program that registers late.
    AccessiblePtr desktop = adopt(atspi_get_desktop(0));
    const int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < count; ++i) {
        AccessiblePtr application = adopt(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!application)
            continue;
        gchar *applicationName = atspi_accessible_get_name(application.get(), nullptr);
        const bool matches = applicationName && name == QString::fromUtf8(applicationName);
        // The name is a copy the caller must free. It is compared first and freed before the
        // return, so both outcomes release it.
        g_free(applicationName);
        if (matches)
            return application;
    }
    return adopt(nullptr);
}

QString textOf(AtspiAccessible *accessible)
{
    AtspiText *text = atspi_accessible_get_text_iface(accessible);
    // An object without the text interface reads as an empty string, as does a failed read below,
    // since fromUtf8 turns null into an empty string. The caller therefore can't tell these from
    // an empty field.
    if (!text)
        return {};
    const int count = atspi_text_get_character_count(text, nullptr);
    gchar *content = atspi_text_get_text(text, 0, count, nullptr);
    const QString result = QString::fromUtf8(content);
    g_free(content);
    g_object_unref(text);
    return result;
}

TEST(DesktopEnvironment, TextFieldOfAnotherProcessIsReadAndWrittenThroughTheAccessibilityBus)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    const QString program = talvenor::testing::helperProgram("qt_text_app");
    ASSERT_FALSE(program.isEmpty());
    QProcess app;
    app.start(program, {"hello world", "30"});
    ASSERT_TRUE(app.waitForStarted());

    ASSERT_EQ(atspi_init(), 0);
    AccessiblePtr focused = adopt(nullptr);
    // The helper joins the bus some time after it has started, so each try looks up the
    // application and its focus from the top. qWaitFor returns as soon as the field is found, or
    // after 10 seconds.
    const bool found = QTest::qWaitFor([&] {
        if (AccessiblePtr application = findApplication("qt_text_app"))
            focused = findFocused(application.get());
        return bool(focused);
    }, 10000);
    ASSERT_TRUE(found) << "the helper's focused field never appeared on the accessibility bus";

    EXPECT_EQ(textOf(focused.get()), "hello world");
    AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(focused.get());
    ASSERT_NE(editable, nullptr);
    GError *error = nullptr;
    // Success here only means that the call was accepted. Whether the text arrived is checked
    // twice below: read back over the bus, and in what the helper itself prints.
    EXPECT_TRUE(atspi_editable_text_set_text_contents(editable, "written by 测试", &error));
    g_clear_error(&error);
    g_object_unref(editable);

    EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(focused.get()) == QString("written by 测试"); }, 5000));
    // The wait also ends when the helper stops running, so a crash doesn't use up the 5 seconds.
    // The state is then checked once more, because a wait that ended that way must not pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.readAllStandardOutput().contains("line.text=written by 测试") ||
                                             app.state() != QProcess::Running; }, 5000) &&
                app.state() == QProcess::Running);
    app.kill();
    app.waitForFinished();
}

// ---- c. Secret Service -------------------------------------------------------------------

template<typename Job>
QKeychain::Error runJob(Job &job)
{
    // Jobs delete themselves after finishing by default. These live on the caller's stack, and
    // their text and error are read after the loop, so that has to be off.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // Ends the loop if the service doesn't answer within 10 seconds. With the loop as its context
    // the timer can't fire into it once this function has returned.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error();
}

TEST(DesktopEnvironment, SecretServiceStoresReadsAndReportsMissingEntries)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    const QString service = "com.mossgrin.Talvenor.proof";
    {
        QKeychain::WritePasswordJob write(service);
        write.setKey("k1");
        write.setTextData("s3cr3t-ü");
        ASSERT_EQ(runJob(write), QKeychain::NoError) << write.errorString().toStdString();
    }
    {
        QKeychain::ReadPasswordJob read(service);
        read.setKey("k1");
        ASSERT_EQ(runJob(read), QKeychain::NoError) << read.errorString().toStdString();
        // Read by a new job, so the text comes from the service and not from the job that wrote
        // it. Its non-ASCII letter also checks that the encoding survives the round trip.
        EXPECT_EQ(read.textData(), "s3cr3t-ü");
    }
    {
        QKeychain::ReadPasswordJob missing(service);
        missing.setKey("never-written");
        // A missing entry has to be reported as such, so that it can be told from a stored empty
        // text.
        EXPECT_EQ(runJob(missing), QKeychain::EntryNotFound);
    }
    {
        QKeychain::DeletePasswordJob remove(service);
        remove.setKey("k1");
        EXPECT_EQ(runJob(remove), QKeychain::NoError);
        // Reading again proves that the entry is really gone, beyond the delete job's own word. It
        // also leaves nothing behind for a later run.
        QKeychain::ReadPasswordJob read(service);
        read.setKey("k1");
        EXPECT_EQ(runJob(read), QKeychain::EntryNotFound);
    }
}

// ---- d. XInput2 raw keys for XTest presses ------------------------------------------------

TEST(DesktopEnvironment, XTestKeyPressIsSeenAsRawEventOnAnotherConnection)
{
    ASSERT_TRUE(talvenor::testing::insideHeadlessDesktop());
    // Two separate connections, so the listener sees keys that another client of the server
    // produced.
    talvenor::testing::XClientConnection listener, injector;
    ASSERT_TRUE(listener.isConnected() && injector.isConnected());

    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(listener.get(), &xcb_input_id);
    ASSERT_TRUE(xinput && xinput->present);
    // The X Input protocol wants a client to announce its version before it uses other version 2
    // requests. The reply holds the version the server agrees to, and raw events need at least 2.
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&free)> version(
        xcb_input_xi_query_version_reply(listener.get(), xcb_input_xi_query_version(listener.get(), 2, 2), nullptr), free);
    ASSERT_TRUE(version && version->major_version >= 2);

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(listener.get())).data->root;
    // The request reads the mask directly behind the header, so the two must lie next to each
    // other in this order. The 1 in the header is the mask's length in 32-bit words.
    struct {
        xcb_input_event_mask_t header;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    // Raw events can be selected on root windows only. The check waits for the server's verdict,
    // so the selection is in force before a key is injected; null means no error.
    xcb_generic_error_t *error = xcb_request_check(
        listener.get(), xcb_input_xi_select_events_checked(listener.get(), root, 1, &selection.header));
    ASSERT_EQ(error, nullptr);

    constexpr uint8_t kKeycodeA = 38;
    xcb_test_fake_input(injector.get(), XCB_KEY_PRESS, kKeycodeA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Without the release the server would go on treating the key as held down, for whatever uses
    // the desktop next.
    xcb_test_fake_input(injector.get(), XCB_KEY_RELEASE, kKeycodeA, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Once the injector's round trip is answered the server has taken both keys; the events they
    // raised reach the listener before the answer to its own round trip.
    ASSERT_TRUE(injector.roundTrip());
    ASSERT_TRUE(listener.roundTrip());

    bool sawPress = false, sawRelease = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(listener.get())) {
        // The top bit only marks events sent by another client, so it is masked off. Version 2
        // input events share the one generic type and are told apart by the extension's opcode and
        // then by event_type.
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
            if (generic->extension == xinput->major_opcode) {
                // Raw press and raw release have the same layout, so one cast serves both; detail
                // holds the keycode.
                auto *raw = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event);
                if (raw->detail == kKeycodeA) {
                    sawPress |= generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
                    sawRelease |= generic->event_type == XCB_INPUT_RAW_KEY_RELEASE;
                }
            }
        }
        free(event);
    }
    EXPECT_TRUE(sawPress);
    EXPECT_TRUE(sawRelease);
}

// ---- e. ONNX Runtime and the voice-activity model ------------------------------------------

TEST(DesktopEnvironment, OnnxRuntimeRunsOneWindowOfTheVoiceActivityModel)
{
    const QString modelPath = talvenor::Bundle::fromEnvironment().path("silero_vad", "onnx", "VAD");
    ASSERT_FALSE(modelPath.isEmpty());

    const OrtApi *ort = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    // GetApi gives null when the library is too old for the API version of the header this was
    // built with.
    ASSERT_NE(ort, nullptr);
    // A null status means success. Otherwise the text is copied out before the status that owns it
    // is released, so comparing with an empty string prints the runtime's own message on failure.
    auto check = [ort](OrtStatus *status) {
        if (!status)
            return std::string();
        std::string message = ort->GetErrorMessage(status);
        ort->ReleaseStatus(status);
        return message;
    };

    OrtEnv *env = nullptr;
    ASSERT_EQ(check(ort->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "talvenor-test", &env)), "");
    OrtSessionOptions *options = nullptr;
    ASSERT_EQ(check(ort->CreateSessionOptions(&options)), "");
    ASSERT_EQ(check(ort->SetIntraOpNumThreads(options, 1)), "");
    OrtSession *session = nullptr;
    ASSERT_EQ(check(ort->CreateSession(env, modelPath.toUtf8().constData(), options, &session)), "");
    OrtMemoryInfo *memory = nullptr;
    ASSERT_EQ(check(ort->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)), "");

    // One 512-sample window of a 440 Hz tone at 16 kHz, a zero state, the rate as a scalar.
    std::vector<float> window(512);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = float(0.3 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 16000.0));
    std::vector<float> state(2 * 1 * 128, 0.0f);
    int64_t sampleRate = 16000;
    const int64_t windowShape[] = {1, 512};
    const int64_t stateShape[] = {2, 1, 128};

    OrtValue *inputs[3] = {nullptr, nullptr, nullptr};
    // The tensors made here use the given memory without copying it, so window, state and
    // sampleRate must stay alive and in place until the run is over.
    ASSERT_EQ(check(ort->CreateTensorWithDataAsOrtValue(memory, window.data(), window.size() * sizeof(float), windowShape, 2,
                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[0])), "");
    ASSERT_EQ(check(ort->CreateTensorWithDataAsOrtValue(memory, state.data(), state.size() * sizeof(float), stateShape, 3,
                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputs[1])), "");
    // No shape and zero dimensions make this a scalar, not a tensor with one element in one
    // dimension.
    ASSERT_EQ(check(ort->CreateTensorWithDataAsOrtValue(memory, &sampleRate, sizeof(sampleRate), nullptr, 0,
                                                        ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs[2])), "");
    const char *inputNames[] = {"input", "state", "sr"};
    const char *outputNames[] = {"output", "stateN"};
    // Null entries let the runtime allocate the outputs itself; they are then the caller's to
    // release, like the inputs.
    OrtValue *outputs[2] = {nullptr, nullptr};
    ASSERT_EQ(check(ort->Run(session, nullptr, inputNames, inputs, 3, outputNames, 2, outputs)), "");

    float *probability = nullptr;
    ASSERT_EQ(check(ort->GetTensorMutableData(outputs[0], reinterpret_cast<void **>(&probability))), "");
    // Only the range is checked, since what the model makes of a plain tone isn't the point here.
    // The pointer leads into outputs[0] and is valid only until that value is released.
    EXPECT_GE(*probability, 0.0f);
    EXPECT_LE(*probability, 1.0f);
    OrtTensorTypeAndShapeInfo *shapeInfo = nullptr;
    ASSERT_EQ(check(ort->GetTensorTypeAndShape(outputs[1], &shapeInfo)), "");
    size_t elementCount = 0;
    ASSERT_EQ(check(ort->GetTensorShapeElementCount(shapeInfo, &elementCount)), "");
    EXPECT_EQ(elementCount, 2u * 128u); // the carried state, ready for the next window
    ort->ReleaseTensorTypeAndShapeInfo(shapeInfo);

    for (OrtValue *value : outputs)
        ort->ReleaseValue(value);
    for (OrtValue *value : inputs)
        ort->ReleaseValue(value);
    ort->ReleaseMemoryInfo(memory);
    ort->ReleaseSession(session);
    ort->ReleaseSessionOptions(options);
    ort->ReleaseEnv(env);
}

} // namespace
