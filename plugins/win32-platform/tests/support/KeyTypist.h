// Types on the run's X display with xdotool, as a person at the keyboard would (the system sees physical
// input), after moving the pointer into a window area so that the window under it has the focus. Wine starts
// Linux programs but gives no handle to wait on: the typing ends by writing a status file, which the
// typist waits for while the test's event loop runs, so that hooks and windows of the thread are served.
#pragma once

#include <QFile>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

class KeyTypist
{
public:
	static constexpr int TypingTimeout = 60000;

	// xdotool's commands, for example {"keydown", "alt", "key", "Tab", "keyup", "alt"}; true when xdotool
	// ran and succeeded
	bool type(const QRect& area, const QStringList& commands)
	{
		const auto directory = unixPath(m_directory.path());
		if (directory.isEmpty())
		{
			return false;
		}

		const auto number = QString::number(++m_runs);
		const auto script = m_directory.filePath(QStringLiteral("type-%1.sh").arg(number));
		const auto statusName = QStringLiteral("status-%1").arg(number);
		QFile file(script);
		if (file.open(QFile::WriteOnly) == false)
		{
			return false;
		}
		const auto center = area.center();
		file.write(QStringLiteral("xdotool mousemove %1 %2 && xdotool %3\n"
								  "echo $? > '%4/%5.tmp' && mv '%4/%5.tmp' '%4/%5'\n")
					   .arg(center.x()).arg(center.y()).arg(commands.join(QLatin1Char(' ')), directory, statusName)
					   .toUtf8());
		file.close();

		// Wine turns the command line into the Linux program's arguments by the Windows rules of quoting
		auto commandLine = QStringLiteral("/bin/sh \"%1/type-%2.sh\"").arg(directory, number).toStdWString();
		STARTUPINFOW startupInfo{};
		startupInfo.cb = sizeof(startupInfo);
		PROCESS_INFORMATION processInfo{};
		if (CreateProcessW(L"/bin/sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo,
						   &processInfo) == FALSE)
		{
			return false;
		}
		for (auto* handle : {processInfo.hProcess, processInfo.hThread})
		{
			if (handle != nullptr)
			{
				CloseHandle(handle);
			}
		}

		const auto status = m_directory.filePath(statusName);
		if (QTest::qWaitFor([&status]() { return QFile::exists(status); }, TypingTimeout) == false)
		{
			return false;
		}
		QFile statusFile(status);
		return statusFile.open(QFile::ReadOnly) && statusFile.readAll().trimmed() == "0";
	}

private:
	// Wine's own translation of a Windows path into the Linux one
	static QString unixPath(const QString& path)
	{
		using Translate = char* (*)(LPCWSTR);
		const auto translate = reinterpret_cast<Translate>(
			reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
		if (translate == nullptr)
		{
			return {};
		}
		const auto wide = QDir::toNativeSeparators(path).toStdWString();
		auto* translated = translate(wide.c_str());
		if (translated == nullptr)
		{
			return {};
		}
		const auto result = QString::fromLocal8Bit(translated);
		HeapFree(GetProcessHeap(), 0, translated);
		return result;
	}

	QTemporaryDir m_directory;
	int m_runs{0};

};
