-- Says what its profile holds: how many pairs, and the values they have. With $PAIRS set, it
-- then saves a profile of that many pairs "1k<i>=" and 120 times $VALUE over the old one.
function A_Init()
  CreateAppDataFolder("KillSaveGame")
  local n, seen, values = 0, {}, {}
  for _, v in string.gmatch(GetProfileFromCode(), "([^!]*)!([^!]*)!") do
    n = n + 1
    if not seen[v] then
      seen[v] = true
      values[#values + 1] = v
    end
  end
  io.stderr:write("read ", n, " pairs: ", table.concat(values, ","), "\n")
  local pairs = tonumber(os.getenv("PAIRS") or "0")
  if pairs > 0 then
    local value = string.rep(os.getenv("VALUE") or "n", 120)
    local items = {}
    for i = 1, pairs do items[i] = "1k" .. i .. "=" .. value .. ";" end
    io.stderr:write("saving\n")
    SetProfileToCode(table.concat(items))
    io.stderr:write("saved\n")
  end
  QuitGame()
end
