// RFID data carried in the job title.
#pragma once

// Called once per page before it is printed. Writes the page's RFID record to
// standard output when the title asks for one; false ends the page loop.
bool HandleRfid(const char* jobTitle);
