#pragma once

#include "platform/AnalyticsClient.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/FrontmostApplication.h"
#include "platform/ImageEncoder.h"
#include "platform/InstalledApplications.h"
#include "platform/LoginItem.h"
#include "platform/RunningApplications.h"
#include "platform/ScreenCapturePermission.h"
#include "platform/SystemEvents.h"
#include "platform/TaskQueue.h"
#include "platform/TextRecognizer.h"
#include "platform/TimerService.h"
#include "platform/WindowServer.h"

#include <memory>

// The platform services the rest of the application talks to. One set is chosen at start-up:
// the Linux (X11) backend normally, the fake one when QUILLOT_PLATFORM=fake.
struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<TimerService> timers;
    std::unique_ptr<TaskQueue> backgroundQueue;
    // Where the captures' text is recognised: a thread of its own, so that one recognition
    // engine and one set of working buffers serve however long the process runs (each pooled
    // thread would start its own). Unset: the background queue.
    std::unique_ptr<TaskQueue> recognitionWorker;
    std::unique_ptr<ScreenCapturePermission> screenCapture;
    std::unique_ptr<WindowServer> windowServer;
    std::unique_ptr<FrontmostApplication> frontmostApplication;
    std::unique_ptr<SystemEvents> systemEvents;
    std::unique_ptr<ImageEncoder> imageEncoder;
    std::unique_ptr<TextRecognizer> textRecognizer;
    std::unique_ptr<AccessibilityTrust> accessibilityTrust;
    std::unique_ptr<RunningApplications> runningApplications;
    std::unique_ptr<InstalledApplications> installedApplications;
    std::unique_ptr<AnalyticsClientFactory> analytics;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<FileManager> fileManager;

    // Background work ends first, then recognition (background work may hand it a copy): a
    // recognition still running uses the services below it.
    ~Platform();

    // For the end of the process, on the main thread: recognitions under way are stopped (their
    // copies stay on disk), work not yet started is dropped, and work under way is waited for
    // until `deadline`. True when nothing is left running.
    bool endBackgroundWork(QDeadlineTimer deadline);

    TaskQueue& recognitionTasks() { return recognitionWorker ? *recognitionWorker : *backgroundQueue; }

    // Picks the backend named by QUILLOT_PLATFORM ("x11" or "fake"), X11 by default.
    static std::unique_ptr<Platform> create();
    static std::unique_ptr<Platform> createLinux();
    static std::unique_ptr<Platform> createFake();

    // The process-wide instance the application uses; set once at start-up.
    static Platform& shared();
    static void setShared(std::unique_ptr<Platform> platform);
};
