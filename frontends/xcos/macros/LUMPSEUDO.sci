function [x, y, typ] = LUMPSEUDO(job, arg1, arg2)
    // The pseudo-inverse block: the n x m pseudo-inverse of X (m x n),
    // inverting the singular values above a cut-off scaled by the
    // tolerance; dialog parameters [m n] and the tolerance.
    x = [];
    y = [];
    typ = [];
    select job
    case "set" then
        x = arg1;
        exprs = x.graphics.exprs;
        while %t do
            [ok, dims, tol, exprs] = scicos_getvalue(["Set lumpseudo parameters"; "The n x m pseudo-inverse of the m x n input X"], ["Dimensions of the input matrix X, [m n] (rows, columns)"; "Tolerance: singular values up to tolerance * max(m, n) * largest singular value * eps count as zero (1 is the usual default)"], list("vec", -1, "vec", -1), exprs);
            if ~ok then
                break
            end
            [model, refusal] = lumpseudo_ports(x.model, dims, tol);
            if refusal == "" then
                x.graphics.exprs = exprs;
                x.model = model;
                break
            end
            message(refusal);
        end
    case "define" then
        dims = [3 3];
        tol = 1;
        [model, refusal] = lumpseudo_ports(lumblocks_model(), dims, tol);
        if refusal <> "" then
            error(refusal);
        end
        x = standard_define([4 3], model, [sci2exp(dims); sci2exp(tol)], []);
        x = lumblocks_style(x, "X", "P");
    end
endfunction

function [model, refusal] = lumpseudo_ports(model, dims, tol)
    [model, refusal] = lumblocks_ports(model, "lumpseudo", list(dims, tol));
endfunction
