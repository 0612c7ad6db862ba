// The server's bookkeeping of its clients: the table of 128 slots indexed by client id and the two lists
// of unauthorised and authorised ids in the order they got there. It owns no client and takes no lock:
// the server holds its clients lock around every change.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// 1 to 127 are valid ids, -1 is no client; 0 is never given out
using vncClientId = int16_t;

template<typename Client>
class vncClientTable
{
public:
	static constexpr vncClientId NoClient = -1;
	static constexpr vncClientId FirstId = 1;
	static constexpr int Slots = 128;

	enum class List {
		None,
		Unauthorised,
		Authorised
	};

	// the lowest free id, NoClient when all 127 are taken
	vncClientId freeId() const
	{
		for (vncClientId id = FirstId; id < Slots; ++id) {
			if (m_table[size_t(id)] == nullptr) {
				return id;
			}
		}
		return NoClient;
	}

	// enters a client under a free id, as unauthorised
	void add(vncClientId id, Client* client)
	{
		m_table[size_t(id)] = client;
		m_unauthorised.push_back(id);
	}

	// moves an unauthorised id to the end of the authorised ones; false when it is not unauthorised
	bool authorise(vncClientId id)
	{
		if (take(m_unauthorised, id) == false) {
			return false;
		}
		m_authorised.push_back(id);
		return true;
	}

	// takes an id out of its list and frees its slot; None when it was in neither list
	List remove(vncClientId id)
	{
		List from = List::None;
		if (take(m_unauthorised, id)) {
			from = List::Unauthorised;
		} else if (take(m_authorised, id)) {
			from = List::Authorised;
		}
		if (from != List::None) {
			m_table[size_t(id)] = nullptr;
		}
		return from;
	}

	List listOf(vncClientId id) const
	{
		if (std::find(m_unauthorised.begin(), m_unauthorised.end(), id) != m_unauthorised.end()) {
			return List::Unauthorised;
		}
		if (std::find(m_authorised.begin(), m_authorised.end(), id) != m_authorised.end()) {
			return List::Authorised;
		}
		return List::None;
	}

	// null for an id outside 0..127
	Client* client(int id) const
	{
		return (id >= 0 && id < Slots) ? m_table[size_t(id)] : nullptr;
	}

	const std::vector<vncClientId>& unauthorised() const
	{
		return m_unauthorised;
	}

	const std::vector<vncClientId>& authorised() const
	{
		return m_authorised;
	}

private:
	static bool take(std::vector<vncClientId>& list, vncClientId id)
	{
		const auto found = std::find(list.begin(), list.end(), id);
		if (found == list.end()) {
			return false;
		}
		list.erase(found);
		return true;
	}

	std::array<Client*, Slots> m_table{};
	std::vector<vncClientId> m_unauthorised;
	std::vector<vncClientId> m_authorised;
};
