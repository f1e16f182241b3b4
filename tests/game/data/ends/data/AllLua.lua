-- Plays one frame and quits, or fails where $FAIL says: while its chunk runs ("chunk"), in
-- A_Init ("init") or in its first frame ("update"). With $PROJECT set, the log has moved to
-- the per-user folder by then.
local fail = os.getenv("FAIL") or ""
if fail == "chunk" then error("the chunk fails") end

function A_Init()
  if os.getenv("PROJECT") then CreateAppDataFolder(os.getenv("PROJECT")) end
  SetSystemResolution(640, 480, 640, 480)
  if fail == "init" then error("A_Init fails") end
  io.stderr:write("started\n")
end

function A_Update()
  if fail == "update" then error("A_Update fails") end
  QuitGame()
end
