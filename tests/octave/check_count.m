function fails = check_count (name, expected, given_params, fails)
  % The parameter count: an error naming the expected and the given count.
  for r = 1:numel (given_params)
    params = given_params{r};
    [~, err, id] = size_request (name, params);
    want = sprintf ("%s: expects %d parameter(s), but %d were given", name,
                    expected, numel (params));
    if (! strcmp (err, want) || ! strcmp (id, "SFunction:parameterCount"))
      fails{end+1} = sprintf ("%s with %d parameter(s): '%s' (%s), expected '%s'",
                              name, numel (params), err, id, want);
    endif
  endfor
endfunction
