#include "engine/TaskRunner.h"
#include "processor/OBLogger.h"

TaskRunner::TaskRunner (const juce::String& threadName)
    : juce::Thread (threadName)
{
}

TaskRunner::~TaskRunner()
{
    stopWaitingForRunningTask (destructionTimeOutMilliseconds);
    deleteTasks();
}

void TaskRunner::addTask (Task task)
{
    queue (tasks, std::move (task));
}

void TaskRunner::addBackgroundTask (Task task)
{
    queue (backgroundTasks, std::move (task));
}

void TaskRunner::queue (std::deque<Task>& into, Task task)
{
    {
        const juce::ScopedLock sl (taskLock);
        into.push_back (std::move (task));
    }

    {
        const juce::ScopedLock sl (startLock);

        // A thread that was asked to stop is still finishing its last task:
        // let it end, then start a fresh one for this task.
        if (isThreadRunning() && threadShouldExit())
            waitForThreadToExit (-1);

        if (! isThreadRunning())
            startThread (juce::Thread::Priority::low);
    }

    notify();
}

bool TaskRunner::stopAndClear (int timeOutMilliseconds)
{
    if (juce::Thread::getCurrentThread() == this)
    {
        // Called by one of our own tasks: the thread ends when the task returns.
        signalThreadShouldExit();
        deleteTasks();
        return false;
    }

    bool stopped;
    {
        const juce::ScopedLock sl (startLock);
        signalThreadShouldExit();
        notify();
        stopped = waitForThreadToExit (timeOutMilliseconds);
    }

    if (! stopped)
        report ("The task thread \"" + getThreadName() + "\" is still finishing a task after "
                + juce::String (timeOutMilliseconds) + " ms; queued tasks are dropped.");

    deleteTasks();
    return stopped;
}

void TaskRunner::stopWaitingForRunningTask (int timeOutMilliseconds)
{
    if (! stopAndClear (timeOutMilliseconds) && juce::Thread::getCurrentThread() != this)
        waitForThreadToExit (-1);
}

int TaskRunner::getNumQueuedTasks() const
{
    const juce::ScopedLock sl (taskLock);
    return (int) (tasks.size() + backgroundTasks.size());
}

void TaskRunner::deleteTasks()
{
    std::deque<Task> dropped, droppedBackground;
    {
        const juce::ScopedLock sl (taskLock);
        dropped.swap (tasks);
        droppedBackground.swap (backgroundTasks);
    }
    // The tasks are destroyed here, outside the lock: what they captured may
    // take locks of its own while it goes.
}

void TaskRunner::run()
{
    while (! threadShouldExit())
    {
        Task task;
        bool haveTask = false;
        {
            const juce::ScopedLock sl (taskLock);
            auto& next = tasks.empty() ? backgroundTasks : tasks;
            if (! next.empty())
            {
                task = std::move (next.front());
                next.pop_front();
                haveTask = true;
            }
        }

        if (! haveTask)
        {
            wait (idleWaitMilliseconds);
            continue;
        }

        try
        {
            if (! task)
                throw std::bad_function_call();
            task();
        }
        catch (const std::exception& e)
        {
            ++failedTasks;
            report ("A task on the thread \"" + getThreadName() + "\" failed: " + juce::String (e.what()));
        }
        catch (...)
        {
            ++failedTasks;
            report ("A task on the thread \"" + getThreadName() + "\" failed with an unknown error.");
        }
    }
}

void TaskRunner::report (const juce::String& text)
{
    // The log only writes on the message thread: hand the text over to it.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
        OBLogger::logError (text);
    else
        juce::MessageManager::callAsync ([text] { OBLogger::logError (text); });
}
