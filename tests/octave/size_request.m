function [out, err, id] = size_request (name, params)
  % Runs NAME(t, x, u, 0, PARAMS{:}) for four outputs. ERR is "" on success,
  % else the message; ID is the error's identifier.
  out = {};
  err = "";
  id = "";
  try
    [out{1:4}] = feval (name, [], [], [], 0, params{:});
  catch e
    err = e.message;
    id = e.identifier;
  end_try_catch
endfunction
