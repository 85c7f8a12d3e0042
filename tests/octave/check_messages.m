function fails = check_messages (name, rows, fails)
  % Message table rows: {params, message}. Every message is the block's own,
  % after the block's name, with the identifier of a refused parameter.
  for r = 1:size (rows, 1)
    [params, msg] = rows{r, :};
    what = sprintf ("%s(%s)", name, strjoin (cellfun (@show, params, "UniformOutput", false), ", "));
    [~, err, id] = size_request (name, params);
    want = [name ": " msg];
    if (isempty (err))
      fails{end+1} = sprintf ("%s: accepted, expected '%s'", what, want);
    elseif (! strcmp (err, want) || ! strcmp (id, "SFunction:parameter"))
      fails{end+1} = sprintf ("%s: refused with '%s' (%s), expected '%s' (SFunction:parameter)",
                              what, err, id, want);
    endif
  endfor
endfunction
