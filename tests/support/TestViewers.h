// Viewers for the demonstration's tests and benchmark: N console connections to one host and port that
// authenticate with this process's credentials (a token or a key), each counting the updates it decoded
// and how often it came to be connected (a connection that was dropped connects again by itself).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

#include "ComputerControlInterface.h"
#include "TalvoConnection.h"
#include "VncConnection.h"

class TestViewers
{
public:
	static constexpr int PollInterval = 10;

	~TestViewers()
	{
		stop();
	}

	void start(const QString& host, int port, int count)
	{
		for (int i = 0; i < count; ++i)
		{
			auto viewer = std::make_unique<Viewer>();
			viewer->computer = ComputerControlInterface::Pointer::create(Computer({}, host, host), port);
			auto* frames = &viewer->frames;
			QObject::connect(viewer->computer.data(), &ComputerControlInterface::framebufferUpdated,
							 viewer->computer.data(), [frames]() { ++*frames; });
			viewer->computer->start({}, ComputerControlInterface::UpdateMode::Realtime);
			// counted in the connection's thread as it changes its state: the console's own notices of
			// the state are queued and may fold a drop and a new connection into none
			auto* vncConnection = viewer->computer->connection()->vncConnection();
			auto* connections = &viewer->connections;
			QObject::connect(vncConnection, &VncConnection::stateChanged, vncConnection, [vncConnection, connections]() {
				if (vncConnection->state() == VncConnection::State::Connected)
				{
					++*connections;
				}
			}, Qt::DirectConnection);
			auto notCounted = 0;
			if (vncConnection->state() == VncConnection::State::Connected)
			{
				connections->compare_exchange_strong(notCounted, 1);
			}
			m_viewers.push_back(std::move(viewer));
		}
	}

	void stop()
	{
		for (auto& viewer : m_viewers)
		{
			viewer->computer->stop();
		}
		m_viewers.clear();
	}

	int count() const
	{
		return int(m_viewers.size());
	}

	ComputerControlInterface& computer(int index) const
	{
		return *m_viewers[size_t(index)]->computer;
	}

	qint64 frames(int index) const
	{
		return m_viewers[size_t(index)]->frames;
	}

	int connections(int index) const
	{
		return m_viewers[size_t(index)]->connections.load();
	}

	qint64 totalFrames() const
	{
		qint64 total = 0;
		for (const auto& viewer : m_viewers)
		{
			total += viewer->frames;
		}
		return total;
	}

	int countInState(ComputerControlInterface::State state) const
	{
		int result = 0;
		for (const auto& viewer : m_viewers)
		{
			if (viewer->computer->state() == state)
			{
				++result;
			}
		}
		return result;
	}

	// Spins the event loop until every viewer's framebuffer passes the check, or the time is up.
	template<typename Check>
	bool waitForFramebuffers(Check check, int timeout)
	{
		QDeadlineTimer deadline(timeout);
		while (deadline.hasExpired() == false)
		{
			auto all = true;
			for (const auto& viewer : m_viewers)
			{
				if (viewer->computer->hasValidFramebuffer() == false || check(viewer->computer->framebuffer()) == false)
				{
					all = false;
					break;
				}
			}
			if (all)
			{
				return true;
			}
			QCoreApplication::processEvents(QEventLoop::AllEvents, PollInterval);
		}
		return false;
	}

private:
	struct Viewer
	{
		ComputerControlInterface::Pointer computer;
		qint64 frames{0};
		std::atomic<int> connections{0};
	};

	std::vector<std::unique_ptr<Viewer>> m_viewers;

};
