-- The application's own window on a Mac, operated as a screen reader's user does, through
-- System Events (which the runner's osascript may drive):
--   osascript mac-window.applescript PROCESS frame             -> X,Y,WIDTH,HEIGHT of its window
--   osascript mac-window.applescript PROCESS move X Y          moves the window there
--   osascript mac-window.applescript PROCESS press TITLE       presses the button named TITLE
--   osascript mac-window.applescript PROCESS has TITLE         "yes" when a button or text named
--                                                              TITLE is shown, else "no"
--   osascript mac-window.applescript PROCESS texts             every text the window shows, a line each
-- A web view's button carries its text as its title or as its description, depending on the
-- markup: both are looked at.

on run argv
	set processName to item 1 of argv
	set command to item 2 of argv
	tell application "System Events"
		tell process processName
			set theWindow to window 1
			if command is "frame" then
				set {x, y} to position of theWindow
				set {w, h} to size of theWindow
				return (x as text) & "," & (y as text) & "," & (w as text) & "," & (h as text)
			else if command is "move" then
				set position of theWindow to {(item 3 of argv) as integer, (item 4 of argv) as integer}
				return "moved"
			else if command is "press" then
				set wanted to item 3 of argv
				repeat with element in (entire contents of theWindow)
					if my named(element, wanted) and (role of element is "AXButton") then
						perform action "AXPress" of element
						return "pressed"
					end if
				end repeat
				error "no button named " & wanted
			else if command is "has" then
				set wanted to item 3 of argv
				repeat with element in (entire contents of theWindow)
					if my named(element, wanted) then return "yes"
				end repeat
				return "no"
			else if command is "texts" then
				set found to {}
				repeat with element in (entire contents of theWindow)
					try
						if role of element is "AXStaticText" then set end of found to (value of element as text)
					end try
				end repeat
				set AppleScript's text item delimiters to linefeed
				return found as text
			end if
		end tell
	end tell
	error "unknown command " & command
end run

on named(element, wanted)
	tell application "System Events"
		try
			if name of element is wanted then return true
		end try
		try
			if description of element is wanted then return true
		end try
		try
			if (value of element as text) is wanted then return true
		end try
	end tell
	return false
end named
